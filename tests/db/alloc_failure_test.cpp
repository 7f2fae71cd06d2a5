// Allocation failures inside the wrapper: the exception reaches the caller, the
// statement is finalized on the way out and only complete rows are stored.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "core/zq_base/db/sqlite3.h"
#include "support/temp_dir.h"

namespace {
// How many more allocations succeed; negative: all of them.
std::atomic<long> g_allocations_left{-1};
}  // namespace

void* operator new(std::size_t size) {
    long left = g_allocations_left.load();
    if (left == 0) throw std::bad_alloc();
    if (left > 0) g_allocations_left.store(left - 1);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using libzq::core::CRow;
using libzq::core::CTable;
using libzq::core::ZQCSqlite3;

TEST(AllocFailureTest, StatementIsFinalizedAndCompleteRowsStay) {
    zq_test::TempDir dir;
    const std::string path = dir / "alloc.db";
    ZQCSqlite3 db;
    ASSERT_TRUE(db.Connection(path));
    // Texts longer than the short-string buffer, so that every cell allocates.
    ASSERT_TRUE(db.ExecuteSql("CREATE TABLE long_named_table_1(a, b)"));
    ASSERT_TRUE(db.ExecuteSql("CREATE TABLE long_named_table_2(a, b)"));
    ASSERT_TRUE(
        db.ExecuteSql("INSERT INTO long_named_table_1 VALUES (1, 'a text of some length, row 1'),"
                      " (2, 'a text of some length, row 2'), (3, 'a text of some length, row 3')"));

    // Each attempt starts from a stored table that the operation must build
    // anew (empty) or partly write over (one short row).
    auto empty_table = [&] {
        db.DisConnect();
        return db.Connection(path);
    };
    auto one_short_row = [&] { return empty_table() && db.ExecuteSql("SELECT 's'"); };
    struct Operation {
        const char* name;
        std::function<bool()> start;
        std::function<bool()> run;
        std::size_t rows;
        std::size_t columns;
    } operations[] = {
        {"ExecuteSql", empty_table,
         [&] { return db.ExecuteSql("SELECT a, b FROM long_named_table_1"); }, 3, 2},
        {"ExecuteSql over a row", one_short_row,
         [&] { return db.ExecuteSql("SELECT a, b FROM long_named_table_1"); }, 3, 2},
        {"CheckTableNameisExist", empty_table,
         [&] { return db.CheckTableNameisExist("long_named"); }, 2, 1},
    };
    for (const Operation& operation : operations) {
        SCOPED_TRACE(operation.name);
        bool completed = false;
        int failures = 0;
        for (long allowed = 0; !completed && allowed < 10000; ++allowed) {
            ASSERT_TRUE(operation.start());
            g_allocations_left = allowed;
            bool result = false;
            bool threw = false;
            try {
                result = operation.run();
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            g_allocations_left = -1;

            ASSERT_EQ(sqlite3_next_stmt(db.GetConnection(), nullptr), nullptr) << allowed;
            CTable table;
            db.GetResult(table);
            ASSERT_LE(table.vecRows.size(), operation.rows);
            // Failing before its rows were read, the operation leaves the table as it was.
            const bool untouched = table.vecRows.size() == 1 &&
                                   table.vecRows[0].vecColumns.size() == 1 &&
                                   table.vecRows[0].vecColumns[0].strValue == "s";
            for (const CRow& row : untouched ? std::vector<CRow>{} : table.vecRows) {
                ASSERT_EQ(row.vecColumns.size(), operation.columns);
                // A complete row is a row of this query, not a left-over of the last.
                ASSERT_NE(row.vecColumns[0].strValue, "s");
            }
            if (threw) {
                ++failures;
            } else {
                EXPECT_TRUE(result);
                EXPECT_EQ(table.vecRows.size(), operation.rows);
                completed = true;
            }
        }
        EXPECT_TRUE(completed);
        EXPECT_GT(failures, 3);
    }
}

}  // namespace
