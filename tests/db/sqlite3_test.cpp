/*
 * Runs the SQLite wrapper against real database files and checks both its return values and the
 * one result table it stores. The fixture opens a file in a temporary folder, queries go in
 * through ExecuteSql, InsertSql or CheckTableNameisExist, and GetResult copies the stored rows out
 * for comparison. Tests that ask whether a call touched the stored table first fill it with two
 * marker rows; since a row count is itself a query that overwrites that table, the order of these
 * helpers matters. The engine's own C interface serves as a second connection, as a host holding a
 * statement, and as a check for statements left open.
 */
#include "core/zq_base/db/sqlite3.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using libzq::core::CColumn;
using libzq::core::CRow;
using libzq::core::CTable;
using libzq::core::ZQCSqlite3;

// These equal SQLite's own codes for its storage classes. NULL has no constant here because the
// wrapper reports it as an empty text, code 3.
constexpr std::int64_t kInteger = 1;
constexpr std::int64_t kFloat = 2;
constexpr std::int64_t kText = 3;
constexpr std::int64_t kBlob = 4;

// Builds a one-cell row for filling a caller's table with old content that GetResult must replace.
CRow TextRow(const std::string& text) {
    CRow row;
    CColumn cell;
    cell.nType = kText;
    cell.strValue = text;
    row.AddColoumn(cell);
    return row;
}

// The single text column of every row, for short comparisons.
std::vector<std::string> Texts(const CTable& table) {
    std::vector<std::string> out;
    for (const CRow& row : table.vecRows) {
        // EXPECT does not stop the function, so the next line still has to guard against a row
        // without cells.
        EXPECT_EQ(row.vecColumns.size(), 1u);
        if (!row.vecColumns.empty()) out.push_back(row.vecColumns[0].strValue);
    }
    return out;
}

// How many of this process's descriptors are open on `path`.
int OpenDescriptors(const std::string& path) {
    int count = 0;
    // Linux lists each open descriptor as a symbolic link to its file. The comparison is by path
    // text, so `path` has to be the absolute name the kernel reports; a relative one would count
    // 0.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // With an error code, a link that cannot be read gives an empty path, which matches
        // nothing, instead of an exception.
        if (std::filesystem::read_symlink(entry.path(), ec) == path) ++count;
    }
    return count;
}

class SqliteTest : public ::testing::Test {
protected:
    // The order of these members matters: path_ is built from dir_, and destruction in reverse
    // order closes db_ before the folder object goes.
    zq_test::TempDir dir_;
    std::string path_ = dir_ / "test.db";
    ZQCSqlite3 db_;

    // A fatal failure here makes GoogleTest skip the test body, so tests may rely on an open
    // connection.
    void SetUp() override { ASSERT_TRUE(db_.Connection(path_)); }

    // Every operation finalizes what it compiled, whatever its result.
    void TearDown() override {
        // Tests that end disconnected have no handle to ask. Otherwise the engine returns the
        // connection's first open statement, or null when none is left.
        if (db_.GetConnection() != nullptr) {
            EXPECT_EQ(sqlite3_next_stmt(db_.GetConnection(), nullptr), nullptr);
        }
    }

    // The ASSERT returns from this helper only; the calling test is marked failed but runs on.
    void Exec(const std::string& sql) { ASSERT_TRUE(db_.ExecuteSql(sql)) << sql; }

    CTable Result() {
        CTable table;
        db_.GetResult(table);
        return table;
    }

    // Leaves the stored table holding the rows "kept" and "too".
    void StoreMarkerRows() {
        // Two rows, so that a table emptied, cut short or replaced by a single row can be told
        // from an untouched one.
        Exec("SELECT 'kept' UNION ALL SELECT 'too'");
        ASSERT_EQ(Texts(Result()), (std::vector<std::string>{"kept", "too"}));
    }
    bool MarkerRowsStored() { return Texts(Result()) == std::vector<std::string>{"kept", "too"}; }

    // Overwrites the stored table with the count, so call it before StoreMarkerRows or after the
    // markers have been checked. Without any stored row it gives -1, which no real count equals.
    long long Count(const std::string& table) {
        EXPECT_TRUE(db_.ExecuteSql("SELECT count(*) FROM " + table));
        CTable rows = Result();
        return rows.vecRows.empty() ? -1 : rows.vecRows[0].vecColumns[0].llValue;
    }
};

TEST(SqliteNoConnectionTest, NewObjectHasNothingAndRefusesWork) {
    ZQCSqlite3 db;
    EXPECT_EQ(db.GetConnection(), nullptr);
    CTable table;
    // Starts from a row of the caller's own, so that the empty result is shown to clear it rather
    // than to leave it alone.
    table.AddRow(TextRow("old"));
    db.GetResult(table);
    EXPECT_TRUE(table.vecRows.empty());

    EXPECT_FALSE(db.ExecuteSql("SELECT 1"));
    EXPECT_FALSE(db.InsertSql("SELECT 1", {}, {}));
    EXPECT_FALSE(db.CheckTableNameisExist(""));
    db.DisConnect();
    db.DisConnect();
    EXPECT_EQ(db.GetConnection(), nullptr);
}

// SQLite creates a missing file but not a missing folder, which makes this path a dependable way
// to fail. Its open call normally hands out a handle even then, to carry the error message.
TEST(SqliteNoConnectionTest, PathInMissingFolderFailsButKeepsHandleUntilDisConnect) {
    zq_test::TempDir dir;
    const std::string path = dir / "missing/test.db";
    ZQCSqlite3 db;
    EXPECT_FALSE(db.Connection(path));
    // The engine's handle stays so that the host can ask why.
    ASSERT_NE(db.GetConnection(), nullptr);
    // "not an error" is SQLite's text for a success code, so any other text shows that the reason
    // for the failure is still readable.
    EXPECT_NE(std::string(sqlite3_errmsg(db.GetConnection())), "not an error");

    // A handle that is not null does not mean an open database: the three operations must still
    // refuse.
    EXPECT_FALSE(db.ExecuteSql("SELECT 1"));
    EXPECT_FALSE(db.InsertSql("SELECT 1", {}, {}));
    EXPECT_FALSE(db.CheckTableNameisExist(""));
    db.DisConnect();
    EXPECT_EQ(db.GetConnection(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// Runs a test inside a folder, so that it can name files relatively.
class ScopedCurrentPath {
public:
    // The old folder is read in the initializer, before the change. The current folder belongs to
    // the whole process, so nothing else may depend on it meanwhile.
    explicit ScopedCurrentPath(const std::filesystem::path& path)
        : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    // Runs on an early return from a failed ASSERT too, so later tests start in the original
    // folder.
    ~ScopedCurrentPath() { std::filesystem::current_path(old_); }
    // A copy would switch the folder back a second time, at a moment of its own.
    ScopedCurrentPath(const ScopedCurrentPath&) = delete;
    ScopedCurrentPath& operator=(const ScopedCurrentPath&) = delete;

private:
    std::filesystem::path old_;
};

TEST(SqliteNoConnectionTest, PathIsAlwaysAPlainFileName) {
    zq_test::TempDir dir;
    // Declared after `dir` and before `db`: the connection closes first, then the process leaves
    // the folder, and only then does the folder object go.
    ScopedCurrentPath in_dir(dir.path());
    ZQCSqlite3 db;

    // Read as a URI this would open "plain.db" read-only.
    const std::string uri_like = "file:plain.db?mode=ro";
    ASSERT_TRUE(db.Connection(uri_like));
    // Creating a table needs write access, which a read-only open would not give.
    EXPECT_TRUE(db.ExecuteSql("CREATE TABLE t(a)"));
    EXPECT_TRUE(std::filesystem::exists(dir / uri_like));
    EXPECT_FALSE(std::filesystem::exists(dir / "plain.db"));

    // Cut at its zero byte the path would name another file.
    EXPECT_FALSE(db.Connection(std::string("cut.db\0.other", 13)));
    // Unlike the missing folder, this refusal leaves no handle, and the connection opened above is
    // gone as well.
    EXPECT_EQ(db.GetConnection(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(dir / "cut.db"));
}

TEST_F(SqliteTest, ConnectionCreatesAMissingFile) {
    const std::string fresh = dir_ / "fresh.db";
    ASSERT_FALSE(std::filesystem::exists(fresh));
    ASSERT_TRUE(db_.Connection(fresh));
    EXPECT_TRUE(std::filesystem::exists(fresh));
    Exec("CREATE TABLE t(a)");
    EXPECT_EQ(Count("t"), 0);
}

TEST_F(SqliteTest, SecondConnectionClosesTheFirstAndKeepsTheTable) {
    Exec("CREATE TABLE only_in_first(a)");
    StoreMarkerRows();
    ASSERT_EQ(OpenDescriptors(path_), 1);

    const std::string second = dir_ / "second.db";
    ASSERT_TRUE(db_.Connection(second));
    // Reconnecting must release the old file, yet it keeps the stored rows, whereas DisConnect
    // empties them.
    EXPECT_EQ(OpenDescriptors(path_), 0);
    EXPECT_EQ(OpenDescriptors(second), 1);
    EXPECT_TRUE(MarkerRowsStored());
    // The table exists only in the first file, so this failure shows that queries now go to the
    // second.
    EXPECT_FALSE(db_.ExecuteSql("SELECT * FROM only_in_first"));
}

TEST_F(SqliteTest, OnlyTheFirstStatementOfATextRuns) {
    Exec("CREATE TABLE t(a); INSERT INTO t VALUES(1)");
    EXPECT_EQ(Count("t"), 0);

    // What follows the first statement is not even compiled.
    Exec("SELECT 'first'; this is not SQL");
    EXPECT_EQ(Texts(Result()), std::vector<std::string>{"first"});
    // When the first statement fails, the valid one behind it is not run in its place.
    EXPECT_FALSE(db_.ExecuteSql("SELECT * FROM missing; SELECT 1"));
}

TEST_F(SqliteTest, StatementsWithoutRowsLeaveTheTableEmpty) {
    // The order counts: the table must exist before the insert, and the inserted row gives WHERE 0
    // something to filter out and the update something to change.
    for (const char* sql : {"CREATE TABLE t(a)", "INSERT INTO t VALUES(1)",
                            "SELECT * FROM t WHERE 0", "UPDATE t SET a = 2"}) {
        SCOPED_TRACE(sql);
        StoreMarkerRows();
        EXPECT_TRUE(db_.ExecuteSql(sql));
        EXPECT_TRUE(Result().vecRows.empty());
    }
}

TEST_F(SqliteTest, FailedCompileKeepsThePreviousRows) {
    for (const char* sql : {"SELEC 1", "SELECT * FROM missing", "SELECT 'unterminated"}) {
        SCOPED_TRACE(sql);
        StoreMarkerRows();
        EXPECT_FALSE(db_.ExecuteSql(sql));
        EXPECT_TRUE(MarkerRowsStored());
    }
}

TEST_F(SqliteTest, TextWithoutAStatementFailsAndEmptiesTheTable) {
    // SQLite compiles such texts without an error but yields no statement. The result is therefore
    // false as for a syntax error, while the stored rows are dropped instead of kept.
    for (const char* sql : {"", "  \t\n ", "-- a comment only", "/* a comment */", ";"}) {
        SCOPED_TRACE(testing::Message() << "'" << sql << "'");
        StoreMarkerRows();
        EXPECT_FALSE(db_.ExecuteSql(sql));
        EXPECT_TRUE(Result().vecRows.empty());
    }
}

TEST_F(SqliteTest, RunTimeErrorKeepsTheRowsSteppedBefore) {
    // json() fails on the third row only, after two rows were stepped.
    EXPECT_FALSE(db_.ExecuteSql(
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 5) "
        "SELECT json(CASE WHEN x = 3 THEN '{' ELSE '\"' || x || '\"' END) FROM c"));
    // The quotes belong to the JSON strings: x = 1 becomes the text "1" in quotes, which json()
    // returns as it is. At x = 3 the lone brace is malformed, so rows 4 and 5 are never reached.
    EXPECT_EQ(Texts(Result()), (std::vector<std::string>{"\"1\"", "\"2\""}));
}

TEST_F(SqliteTest, CellsFollowTheTypeCodeTable) {
    Exec(
        "SELECT 42, -9223372036854775808, 2.5, 'h\xc3\xa9llo', x'00ff00', NULL, '', x'', "
        "CAST(x'610062' AS TEXT)");
    CTable table = Result();
    ASSERT_EQ(table.vecRows.size(), 1u);
    const std::vector<CColumn>& cells = table.vecRows[0].vecColumns;
    // One entry per column, in order. The value members a type does not use must read 0, 0.0 or
    // empty: 42 has real 0.0 and no bytes, and 2.5 has integer 0.
    struct Expected {
        std::int64_t type;
        long long integer;
        double real;
        std::string bytes;
    } expected[] = {
        {kInteger, 42, 0.0, ""},
        {kInteger, INT64_MIN, 0.0, ""},
        {kFloat, 0, 2.5, ""},
        {kText, 0, 0.0, "h\xc3\xa9llo"},
        {kBlob, 0, 0.0, std::string("\0\xff\0", 3)},
        {kText, 0, 0.0, ""},  // NULL reads like the empty text beside it
        {kText, 0, 0.0, ""},
        {kBlob, 0, 0.0, ""},
        {kText, 0, 0.0, "a"},  // a text is cut at its zero byte
    };
    // Fatal on purpose, because the loop below indexes `expected` by the cell's position.
    ASSERT_EQ(cells.size(), std::size(expected));
    for (std::size_t i = 0; i < cells.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "column " << i);
        EXPECT_EQ(cells[i].nType, expected[i].type);
        EXPECT_EQ(cells[i].llValue, expected[i].integer);
        EXPECT_EQ(cells[i].dValue, expected[i].real);
        EXPECT_EQ(cells[i].strValue, expected[i].bytes);
    }
}

TEST_F(SqliteTest, ALaterQueryKeepsNothingOfTheEarlierRows) {
    Exec(
        "SELECT 'a text longer than a short string', 7, 1.5, x'0102' UNION ALL "
        "SELECT 'x', 8, 2.5, x'03' UNION ALL SELECT 'y', 9, 3.5, x'04'");
    // Each new cell lands where one of another type stood: 5 over a text, NULL over 7, 2.5 over
    // 'x' and 'b' over 8. Storage that is reused without resetting every member would show the old
    // value.
    Exec("SELECT 5, NULL UNION ALL SELECT 2.5, 'b'");
    CTable table = Result();
    ASSERT_EQ(table.vecRows.size(), 2u);
    const std::vector<CColumn>& first = table.vecRows[0].vecColumns;
    const std::vector<CColumn>& second = table.vecRows[1].vecColumns;
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    auto same = [](const CColumn& cell, std::int64_t type, long long integer, double real,
                   const std::string& bytes) {
        return cell.nType == type && cell.llValue == integer && cell.dValue == real &&
               cell.strValue == bytes;
    };
    EXPECT_TRUE(same(first[0], kInteger, 5, 0.0, ""));
    EXPECT_TRUE(same(first[1], kText, 0, 0.0, ""));
    EXPECT_TRUE(same(second[0], kFloat, 0, 2.5, ""));
    EXPECT_TRUE(same(second[1], kText, 0, 0.0, "b"));
}

TEST_F(SqliteTest, OneColumnMayCarryDifferentCodesInDifferentRows) {
    // A column declared without a type has no affinity, so SQLite keeps each value in the class it
    // was inserted with.
    Exec("CREATE TABLE m(v)");
    Exec("INSERT INTO m VALUES (7), ('seven'), (7.5), (NULL), (x'07')");
    Exec("SELECT v FROM m ORDER BY rowid");
    std::vector<std::int64_t> types;
    // The loop's reference to vecRows extends the life of the whole temporary table, so the rows
    // stay valid until the loop ends.
    for (const CRow& row : Result().vecRows) types.push_back(row.vecColumns.at(0).nType);
    EXPECT_EQ(types, (std::vector<std::int64_t>{kInteger, kText, kFloat, kText, kBlob}));
}

// Another connection changes the table between the wrapper's compile, which
// still knows the old columns, and its first step, which compiles anew.
TEST_F(SqliteTest, RowsFollowTheColumnsOfASchemaChangedByAnotherConnection) {
    struct Case {
        const char* change;
        std::vector<std::string> cells;  // of the one row
    } cases[] = {
        {"ALTER TABLE s ADD COLUMN c DEFAULT 'added'", {"a", "b", "added"}},
        {"ALTER TABLE s DROP COLUMN b", {"a"}},
        {"DROP TABLE s; CREATE TABLE s(x, y, z, w); INSERT INTO s VALUES('1', '2', '3', '4')",
         {"1", "2", "3", "4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        // Removes what the previous case left, as each one ends with a differently shaped table.
        Exec("DROP TABLE IF EXISTS s");
        Exec("CREATE TABLE s(a, b)");
        Exec("INSERT INTO s VALUES('a', 'b')");
        Exec("SELECT * FROM s");  // the wrapper's connection now knows s(a, b)
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
        // sqlite3_exec runs all statements of a text, so the drop, create and insert of the last
        // case happen in this one call.
        ASSERT_EQ(sqlite3_exec(other, c.change, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(other);

        // A column count taken at compile time would be 2, but the rows have 3, 1 and 4 cells. The
        // count has to be taken after the first step.
        Exec("SELECT * FROM s");
        CTable table = Result();
        ASSERT_EQ(table.vecRows.size(), 1u);
        std::vector<std::string> cells;
        for (const CColumn& cell : table.vecRows[0].vecColumns) cells.push_back(cell.strValue);
        EXPECT_EQ(cells, c.cells);
    }
}

TEST_F(SqliteTest, GetResultReplacesTheCallersRowsWithACopy) {
    Exec("SELECT 'one'");
    CTable table;
    // Five old rows against one new one: overwriting only the first would leave four behind.
    for (int i = 0; i < 5; ++i) table.AddRow(TextRow("old"));
    db_.GetResult(table);
    EXPECT_EQ(Texts(table), std::vector<std::string>{"one"});

    table.vecRows[0].vecColumns[0].strValue = "changed";
    EXPECT_EQ(Texts(Result()), std::vector<std::string>{"one"});
}

TEST_F(SqliteTest, DisConnectClosesAndEmptiesTheTable) {
    StoreMarkerRows();
    db_.DisConnect();
    EXPECT_EQ(db_.GetConnection(), nullptr);
    EXPECT_EQ(OpenDescriptors(path_), 0);
    EXPECT_TRUE(Result().vecRows.empty());
    db_.DisConnect();
    EXPECT_EQ(db_.GetConnection(), nullptr);

    // Disconnecting is not final; the same object must connect and query again.
    ASSERT_TRUE(db_.Connection(path_));
    Exec("SELECT 1");
}

// A statement the host still holds keeps the file open only until the host
// finalizes it: the wrapper has let go of the connection at once.
TEST_F(SqliteTest, ConnectionWithAHostStatementClosesOnItsFinalize) {
    using Wrapper = std::optional<ZQCSqlite3>;
    const std::string held = dir_ / "held.db";
    // The three ways a wrapper gives up its connection. The optional lets the last case run the
    // destructor at a chosen point, through reset().
    struct Case {
        const char* name;
        std::function<void(Wrapper&)> let_go;
    } cases[] = {
        {"DisConnect", [](Wrapper& db) { db->DisConnect(); }},
        {"next Connection", [this](Wrapper& db) { ASSERT_TRUE(db->Connection(dir_ / "o.db")); }},
        {"destructor", [](Wrapper& db) { db.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Wrapper db;
        db.emplace();
        ASSERT_TRUE(db->Connection(held));
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db->GetConnection(), "SELECT 1", -1, &statement, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(OpenDescriptors(held), 1);
        c.let_go(db);
        EXPECT_EQ(OpenDescriptors(held), 1);  // the host's statement still needs it
        // The wrapper no longer refers to this connection, so finalizing the last statement is
        // what closes the file.
        sqlite3_finalize(statement);
        EXPECT_EQ(OpenDescriptors(held), 0);
    }
}

class InsertSqlTest : public SqliteTest {
protected:
    void SetUp() override {
        // The base class must connect first, since the table is created through that connection.
        SqliteTest::SetUp();
        Exec("CREATE TABLE b(x, y)");
    }
    // The pointers are borrowed: the arrays behind them must live until InsertSql returns. A
    // pointer and its size share an index.
    struct InsertCase {
        const char* name;
        const char* sql;
        std::vector<unsigned char*> blobs;
        std::vector<int> sizes;
        bool result;
        long long rows_added;
    };
    // Each row's result and the rows it added to b; the stored table is never touched.
    void ExpectInserts(const std::vector<InsertCase>& cases) {
        for (const InsertCase& c : cases) {
            SCOPED_TRACE(c.name);
            // Counted before the markers are stored, and counted again only after they are
            // checked, because Count replaces the stored table.
            const long long before = Count("b");
            StoreMarkerRows();
            EXPECT_EQ(db_.InsertSql(c.sql, c.blobs, c.sizes), c.result);
            EXPECT_TRUE(MarkerRowsStored());
            EXPECT_EQ(Count("b") - before, c.rows_added);
        }
    }
    // The first row of b, its cells' codes and bytes.
    std::vector<CColumn> FirstRow() {
        // Replaces the stored table like any query. With b empty the result is an empty vector, so
        // callers check the size before indexing.
        Exec("SELECT x, y FROM b ORDER BY rowid LIMIT 1");
        CTable table = Result();
        return table.vecRows.empty() ? std::vector<CColumn>{} : table.vecRows[0].vecColumns;
    }
};

TEST_F(InsertSqlTest, ResultFollowsVectorsAndTheSingleStep) {
    unsigned char first[] = {1, 0, 2};
    unsigned char second[] = {3, 4};
    // Vectors of unequal length or a negative size store nothing. Otherwise the single step must
    // finish the statement, so a query that yields a row gives false. All cases share table b,
    // hence the comparison of count differences.
    ExpectInserts({
        {"two blobs", "INSERT INTO b VALUES(?, ?)", {first, second}, {3, 2}, true, 1},
        {"more pointers than sizes",
         "INSERT INTO b VALUES(?, ?)",
         {first, second, first},
         {3, 2},
         false,
         0},
        {"more sizes than pointers", "INSERT INTO b VALUES(?, ?)", {first}, {3, 2}, false, 0},
        {"negative size", "INSERT INTO b VALUES(?, ?)", {first, second}, {3, -1}, false, 0},
        {"no parameters, no blobs", "INSERT INTO b VALUES(1, 2)", {}, {}, true, 1},
        {"more blobs than parameters",
         "INSERT INTO b VALUES(?, 2)",
         {first, second},
         {3, 2},
         true,
         1},
        {"two statements",
         "INSERT INTO b VALUES(1, 1); INSERT INTO b VALUES(2, 2)",
         {},
         {},
         true,
         1},
        {"a query yielding a row", "SELECT 1", {}, {}, false, 0},
        {"syntax error", "INSERT INTO", {}, {}, false, 0},
        {"missing table", "INSERT INTO missing VALUES(1)", {}, {}, false, 0},
    });
}

TEST_F(InsertSqlTest, BlobsArriveWholeAndAreCopiedDuringTheCall) {
    unsigned char bytes[] = {0, 'a', 0, 0xff};
    unsigned char empty[] = {9};
    // The second blob has size 0 but a real pointer: it must arrive as an empty blob, not as NULL,
    // which would read back with the text code. Its byte 9 is never stored.
    ASSERT_TRUE(db_.InsertSql("INSERT INTO b VALUES(?, ?)", {bytes, empty}, {4, 0}));
    bytes[1] = 'X';  // the engine took its own copy

    std::vector<CColumn> row = FirstRow();
    ASSERT_EQ(row.size(), 2u);
    EXPECT_EQ(row[0].nType, kBlob);
    EXPECT_EQ(row[0].strValue, std::string("\0a\0\xff", 4));
    EXPECT_EQ(row[1].nType, kBlob);
    EXPECT_EQ(row[1].strValue, "");
}

// A blob the engine refuses stores nothing and gives false; only a blob past the
// statement's parameters is ignored.
TEST_F(InsertSqlTest, RefusedBlobStoresNothing) {
    // Lowers the longest text or blob for this connection to 1000 bytes, so 1001 is refused
    // without large buffers.
    sqlite3_limit(db_.GetConnection(), SQLITE_LIMIT_LENGTH, 1000);
    std::vector<unsigned char> fits(500, 'f');
    std::vector<unsigned char> too_long(1001, 't');
    // In the third case the first blob is already accepted when the second is refused; the row
    // must still not be stored with a NULL in its place.
    ExpectInserts({
        {"within the length limit", "INSERT INTO b VALUES(?, ?)", {fits.data()}, {500}, true, 1},
        {"over the length limit",
         "INSERT INTO b VALUES(?, ?)",
         {too_long.data()},
         {1001},
         false,
         0},
        {"over the limit, after one that fits",
         "INSERT INTO b VALUES(?, ?)",
         {fits.data(), too_long.data()},
         {500, 1001},
         false,
         0},
        {"over the limit, past the parameters",
         "INSERT INTO b VALUES(?, 2)",
         {fits.data(), too_long.data()},
         {500, 1001},
         true,
         1},
    });
}

// The legacy compile does not compile anew by itself when another connection
// changed the schema; the wrapper does it once.
TEST_F(InsertSqlTest, SchemaChangedByAnotherConnectionIsNoFailure) {
    unsigned char bytes[] = {1, 2};
    ASSERT_TRUE(db_.InsertSql("INSERT INTO b VALUES(?, 0)", {bytes}, {2}));
    // None of these changes alters b's columns, so the insert stays valid and only the schema the
    // wrapper's connection remembers is out of date.
    for (const char* change : {"CREATE TABLE unrelated(a)", "CREATE INDEX b_x ON b(x)",
                               "DROP TABLE unrelated", "CREATE VIEW v AS SELECT 1"}) {
        SCOPED_TRACE(change);
        // Has to come before the change: a query run after it would load the new schema, and the
        // insert would then meet nothing unexpected.
        const long long before = Count("b");
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, change, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(other);
        EXPECT_TRUE(db_.InsertSql("INSERT INTO b VALUES(?, 1)", {bytes}, {2}));
        EXPECT_EQ(Count("b") - before, 1);
    }
}

TEST_F(InsertSqlTest, UnboundParametersHoldNull) {
    unsigned char bytes[] = {5};
    ASSERT_TRUE(db_.InsertSql("INSERT INTO b VALUES(?, ?)", {bytes}, {1}));
    // typeof tells NULL from an empty text, which the wrapper's cells do not.
    Exec("SELECT typeof(x), typeof(y) FROM b");
    EXPECT_EQ(Result().vecRows.at(0).vecColumns.at(1).strValue, "null");
}

class CheckTableTest : public SqliteTest {};

TEST_F(CheckTableTest, AnEmptyDatabaseHasNoTable) {
    StoreMarkerRows();
    EXPECT_FALSE(db_.CheckTableNameisExist(""));
    // A search that finds nothing still replaces the stored rows, here with none.
    EXPECT_TRUE(Result().vecRows.empty());
}

TEST_F(CheckTableTest, MatchesTablesWhoseNameContainsTheText) {
    Exec("CREATE TABLE Users(a)");
    Exec("CREATE TABLE order_items(a)");
    Exec("CREATE TABLE \"it's\"(a)");
    Exec("CREATE INDEX users_index ON Users(a)");
    Exec("CREATE VIEW users_view AS SELECT a FROM Users");
    using Names = std::vector<std::string>;
    // LIKE ignores ASCII case, so "SERS" finds Users. In "users_" the wildcard needs one more
    // character, which the table Users lacks, while users_index and users_view would match if they
    // were searched. A quote must be taken as part of the name and not end the SQL text.
    struct Case {
        const char* text;
        Names names;  // the stored rows afterwards; true iff any
    } cases[] = {
        {"", {"Users", "order_items", "it's"}},
        {"user", {"Users"}},
        {"SERS", {"Users"}},
        {"order_items", {"order_items"}},
        {"r_i", {"order_items"}},  // '_' is a wildcard
        {"it's", {"it's"}},
        {"'", {"it's"}},
        {"' OR '1'='1", {}},
        {"users_", {}},  // index and view are not tables
        {"missing", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        StoreMarkerRows();
        EXPECT_EQ(db_.CheckTableNameisExist(c.text), !c.names.empty());
        CTable table = Result();
        EXPECT_EQ(Texts(table), c.names);
        for (const CRow& row : table.vecRows) EXPECT_EQ(row.vecColumns.at(0).nType, kText);
    }
}

// The engine's LIKE ends a pattern at a zero byte, so such a text would become
// a shorter pattern; it names no table.
TEST_F(CheckTableTest, TextWithAZeroByteNamesNoTable) {
    Exec("CREATE TABLE Alpha(a)");
    // Cut at the zero byte these would become "ha", an empty text and "Alpha", each of which finds
    // the table.
    for (const std::string& text :
         {std::string("ha\0zz", 5), std::string("\0", 1), std::string("Alpha\0", 6)}) {
        SCOPED_TRACE(testing::PrintToString(text));
        StoreMarkerRows();
        EXPECT_FALSE(db_.CheckTableNameisExist(text));
        // Refused before any query runs, so the markers stay, unlike after an ordinary search
        // without a match.
        EXPECT_TRUE(MarkerRowsStored());
    }
    // The same text without the zero byte does match, so the refusals above come from that byte
    // alone.
    EXPECT_TRUE(db_.CheckTableNameisExist("ha"));
}

TEST_F(SqliteTest, LockedDatabaseFailsAtOnce) {
    Exec("CREATE TABLE t(a)");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
    // In SQLite's default journal mode an exclusive transaction keeps out readers too, so the
    // plain SELECT below fails as well as the insert.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(db_.ExecuteSql("SELECT * FROM t"));
    EXPECT_FALSE(db_.InsertSql("INSERT INTO t VALUES(1)", {}, {}));
    EXPECT_FALSE(db_.CheckTableNameisExist("t"));
    // No busy handler: nothing waits for the lock to go.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    // The failures were temporary: once the lock is released, the same connection works without
    // reconnecting.
    EXPECT_TRUE(db_.InsertSql("INSERT INTO t VALUES(1)", {}, {}));
    EXPECT_TRUE(db_.CheckTableNameisExist("t"));
}

}  // namespace
