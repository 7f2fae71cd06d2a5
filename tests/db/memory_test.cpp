// What the wrapper's stored table holds on to after a large result. The global
// allocator is replaced by one over malloc that counts the bytes in use; the
// engine allocates with malloc itself, so only the wrapper's own storage counts.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "core/zq_base/db/sqlite3.h"
#include "support/temp_dir.h"

namespace {
std::atomic<long long> g_bytes_in_use{0};
}  // namespace

void* operator new(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    g_bytes_in_use += static_cast<long long>(malloc_usable_size(p));
    return p;
}
void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    g_bytes_in_use -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using libzq::core::ZQCSqlite3;

constexpr long long kMiB = 1 << 20;
// Slack for the few small buffers a result may keep beyond twice its size.
constexpr long long kMargin = 64 * 1024;

// "SELECT 1, 2, ..., count" in one row.
std::string WideRow(int count) {
    std::string sql = "SELECT 1";
    for (int i = 2; i <= count; ++i) sql += ", " + std::to_string(i);
    return sql;
}

std::string Series(int rows, const std::string& value) {
    return "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " +
           std::to_string(rows) + ") SELECT " + value + " FROM c";
}

class MemoryTest : public ::testing::Test {
protected:
    zq_test::TempDir dir_;
    std::string path_ = dir_ / "memory.db";

    // Bytes the wrapper keeps after running `sql` on a connected object.
    long long HeldAfter(ZQCSqlite3& db, const std::string& sql) {
        const long long before = g_bytes_in_use;
        EXPECT_TRUE(db.ExecuteSql(sql)) << sql;
        return g_bytes_in_use - before;
    }
};

TEST_F(MemoryTest, ALargeResultLeavesNothingLargeBehind) {
    struct Case {
        const char* name;
        std::string large;
        std::string small;
    } cases[] = {
        {"text rows, then as many integer rows", Series(3000, "printf('%2000d', x)"),
         Series(3000, "x")},
        {"one large blob, then one integer", "SELECT zeroblob(16 * 1048576)", "SELECT 1"},
        {"many rows, then one", Series(200000, "x"), "SELECT 1"},
        {"many columns, then one", WideRow(2000), "SELECT 1"},
        {"long texts, then short ones", Series(1000, "printf('%5000d', x)"),
         Series(1000, "printf('%100d', x)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZQCSqlite3 fresh;
        ASSERT_TRUE(fresh.Connection(path_));
        const long long needed = HeldAfter(fresh, c.small);

        ZQCSqlite3 db;
        ASSERT_TRUE(db.Connection(path_));
        const long long before = g_bytes_in_use;
        const long long large = HeldAfter(db, c.large);
        const long long bound = 2 * needed + kMargin;
        ASSERT_GT(large, bound);
        ASSERT_TRUE(db.ExecuteSql(c.small));
        const long long held = g_bytes_in_use - before;
        EXPECT_LE(held, bound) << "needed " << needed << ", large " << large;

        // Run again and again, the same query keeps its storage.
        ASSERT_TRUE(db.ExecuteSql(c.small));
        EXPECT_EQ(g_bytes_in_use - before, held);
    }
}

TEST_F(MemoryTest, DisConnectGivesTheStoredTableBack) {
    ZQCSqlite3 db;
    ASSERT_TRUE(db.Connection(path_));
    const long long before = g_bytes_in_use;
    ASSERT_GT(HeldAfter(db, Series(100000, "x")), 2 * kMiB);
    db.DisConnect();
    EXPECT_EQ(g_bytes_in_use - before, 0);
}

}  // namespace
