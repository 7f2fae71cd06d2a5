// The engine that hosts get through the library's connection.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <thread>
#include <vector>

#include "core/zq_base/db/sqlite3.h"
#include "support/temp_dir.h"

namespace {

using libzq::core::CTable;
using libzq::core::ZQCSqlite3;

// The folder is declared before the connection, so the connection is destroyed first.
class EngineTest : public ::testing::Test {
protected:
    zq_test::TempDir dir_;
    ZQCSqlite3 db_;

    void SetUp() override { ASSERT_TRUE(db_.Connection(dir_ / "engine.db")); }

    // Only the text of the first cell is returned, and a number leaves that text empty, so queries
    // for numbers cast them to TEXT. A failed statement is recorded without ending the test.
    std::string FirstText(const std::string& sql) {
        EXPECT_TRUE(db_.ExecuteSql(sql)) << sql << ": " << sqlite3_errmsg(db_.GetConnection());
        CTable table;
        db_.GetResult(table);
        if (table.vecRows.empty() || table.vecRows[0].vecColumns.empty()) return "(no row)";
        return table.vecRows[0].vecColumns[0].strValue;
    }
};

TEST_F(EngineTest, IsBuiltForSerializedUse) {
    // The value 1 means serialized; 2 would mean that threads may not share a connection.
    EXPECT_EQ(sqlite3_threadsafe(), 1);
    // Only a serialized connection carries a mutex of its own.
    EXPECT_NE(sqlite3_db_mutex(db_.GetConnection()), nullptr);
}

TEST_F(EngineTest, HasTheExtensionsBuiltIn) {
    // Each query yields one text made by the extension itself. In the R*Tree case the stored
    // interval 1.0 to 3.0 contains 2.0, so row 7 is found.
    struct Case {
        const char* name;
        std::vector<std::string> setup;
        const char* query;
        const char* expected;
    } cases[] = {
        {"FTS3",
         {"CREATE VIRTUAL TABLE f3 USING fts3(body)",
          "INSERT INTO f3 VALUES('the quick brown fox')"},
         "SELECT body FROM f3 WHERE body MATCH 'quick'",
         "the quick brown fox"},
        {"FTS4",
         {"CREATE VIRTUAL TABLE f4 USING fts4(body)", "INSERT INTO f4 VALUES('lazy dog')"},
         "SELECT body FROM f4 WHERE f4 MATCH 'dog'",
         "lazy dog"},
        {"FTS5",
         {"CREATE VIRTUAL TABLE f5 USING fts5(body)", "INSERT INTO f5 VALUES('jumps over')"},
         "SELECT body FROM f5 WHERE f5 MATCH 'over'",
         "jumps over"},
        {"JSON1", {}, "SELECT json_extract('{\"a\":[1,\"two\"]}', '$.a[1]')", "two"},
        {"R*Tree",
         {"CREATE VIRTUAL TABLE r USING rtree(id, x0, x1)", "INSERT INTO r VALUES(7, 1.0, 3.0)"},
         "SELECT CAST(id AS TEXT) FROM r WHERE x0 <= 2.0 AND x1 >= 2.0",
         "7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& sql : c.setup) {
            EXPECT_TRUE(db_.ExecuteSql(sql)) << sql << ": " << sqlite3_errmsg(db_.GetConnection());
        }
        EXPECT_EQ(FirstText(c.query), c.expected);
    }
}

// Several threads share the wrapper's connection through the engine's own interface,
// which serialized mode allows.
TEST_F(EngineTest, ThreadsShareTheConnection) {
    ASSERT_TRUE(db_.ExecuteSql("CREATE TABLE t(thread, n)"));
    // ExecuteSql writes to the wrapper's one stored table, so the threads use the raw connection
    // instead.
    sqlite3* connection = db_.GetConnection();
    constexpr int kThreads = 4;
    constexpr int kRows = 50;
    std::vector<std::thread> threads;
    // Every thread counts in its own element, so no lock is needed, and the main thread reads them
    // after the joins.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([connection, t, &failures] {
            // Each thread compiles its own statement, because bound values and progress belong to
            // the statement and would get mixed up if it were shared.
            sqlite3_stmt* insert = nullptr;
            if (sqlite3_prepare_v2(connection, "INSERT INTO t VALUES(?1, ?2)", -1, &insert,
                                   nullptr) != SQLITE_OK) {
                ++failures[t];
                return;
            }
            for (int n = 0; n < kRows; ++n) {
                sqlite3_bind_int(insert, 1, t);
                sqlite3_bind_int(insert, 2, n);
                if (sqlite3_step(insert) != SQLITE_DONE) ++failures[t];
                // The statement must be reset before new values can be bound to it.
                sqlite3_reset(insert);
            }
            sqlite3_finalize(insert);
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
    // Since n stays below 1000, each pair gives its own number, such as 2007 for thread 2 and row
    // 7. All 4 * 50 = 200 must be there, so a lost or doubled insert shows.
    EXPECT_EQ(FirstText("SELECT CAST(count(DISTINCT thread * 1000 + n) AS TEXT) FROM t"),
              std::to_string(kThreads * kRows));
}

}  // namespace
