#ifndef ZQ_BASE_DB_SQLITE3_H
#define ZQ_BASE_DB_SQLITE3_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/zq_base/export.h"

// The engine's connection type; hosts that call the engine themselves include <sqlite3.h>.
struct sqlite3;

namespace libzq::core {

// One cell of a query's result. `nType` follows the engine's storage class of
// this cell in this row, so one column may carry different codes in different rows:
//   1 integer: `llValue`
//   2 float:   `dValue`
//   3 text:    `strValue`, the UTF-8 text up to its first zero byte;
//              SQL NULL also reads as 3 with an empty `strValue`
//   4 blob:    `strValue`, every byte of the blob, zero bytes included
// The fields a code does not name keep 0, 0.0 and an empty text. A new cell has
// code 0, which no cell of a query carries.
class CColumn {
public:
    std::int64_t nType = 0;
    long long llValue = 0;
    double dValue = 0.0;
    std::string strValue;
};

// One result row: one cell per result column, column 0 first.
class CRow {
public:
    // Appends the cell (already a copy of the caller's).
    void AddColoumn(CColumn column) { vecColumns.push_back(std::move(column)); }

    std::vector<CColumn> vecColumns;
};

// A whole query result, its rows in the order the engine returned them.
// Copying or assigning a table copies every row and cell.
class CTable {
public:
    CTable() = default;
    CTable(const CTable&) = default;
    CTable(CTable&&) noexcept = default;
    CTable& operator=(const CTable&) = default;
    CTable& operator=(CTable&&) noexcept = default;
    virtual ~CTable() = default;

    // Appends the row (already a copy of the caller's).
    void AddRow(CRow row) { vecRows.push_back(std::move(row)); }

    std::vector<CRow> vecRows;
};

// One connection to an SQLite database file and the rows of its last query.
//
// Every operation reports by its result or by the table it leaves: no engine
// code or message is kept and nothing is logged (the host may ask the engine
// itself through GetConnection()). No busy handler is set, so a database locked
// by another connection makes an operation fail at once. The object takes no
// lock; use it from one thread at a time. Texts are UTF-8.
class ZQ_EXPORT ZQCSqlite3 {
public:
    // No connection, an empty stored table.
    ZQCSqlite3();
    // Closes the connection.
    virtual ~ZQCSqlite3();
    ZQCSqlite3(const ZQCSqlite3&) = delete;
    ZQCSqlite3& operator=(const ZQCSqlite3&) = delete;

    // Closes a held connection, then opens (creating when missing) the database
    // file at `path` for reading and writing. True iff the engine opened it. The
    // handle the engine hands back stays held even after a failed open, so the
    // host can read the engine's message; the next Connection, DisConnect or the
    // destructor closes it. `path` is always a file name: a leading "file:" is
    // not read as a URI, and a path holding a zero byte is refused (false, no
    // handle). The stored table is not touched.
    bool Connection(std::string path);

    // The held connection, or null. It stays the wrapper's: the host may call
    // the engine on it but never closes it. A statement the host still holds
    // when the wrapper lets go of the connection (DisConnect, the next
    // Connection, destruction) keeps the file open until the host finalizes it.
    sqlite3* GetConnection();

    // Closes the held connection, if any, and empties the stored table, giving
    // its memory back.
    void DisConnect();

    // Compiles the first statement of `sql` (the rest of the text is ignored)
    // and steps it to its end, storing its rows in place of the previous ones.
    // True iff it ran to completion. A failed compile returns false and keeps
    // the previous rows; a failure part-way returns false and keeps the rows
    // stepped before it. A text without a statement (empty, white space, a
    // comment) empties the stored table and returns false. Every row has the
    // columns of the statement as the engine ran it, also when another
    // connection changed the schema since this one last looked. New rows reuse
    // the storage of the previous ones only where that is not far larger than
    // they need, so a large result leaves nothing large behind.
    bool ExecuteSql(std::string sql);

    // Replaces the rows of `table` by a copy of the stored rows.
    void GetResult(CTable& table);

    // Compiles the first statement of `sql`, binds blobs[i] of sizes[i] bytes
    // to parameter i + 1 (the engine copies them during the call; surplus blobs
    // are ignored, unbound parameters hold NULL) and steps it once. True iff
    // that step completed the statement, so a statement yielding a row gives
    // false. Vectors of different lengths or a negative size give false before
    // anything reaches the engine. A blob the engine refuses (longer than its
    // length limit, out of memory) gives false with nothing run. When another
    // connection has changed the schema, the engine reports it before the
    // statement does anything, and it is compiled and run once more. The stored
    // table is never touched.
    bool InsertSql(std::string sql, std::vector<unsigned char*> blobs, std::vector<int> sizes);

    // Whether the database holds a table whose name contains `text` under the
    // engine's LIKE (ASCII letters in any case; '%' and '_' act as wildcards; an
    // empty text matches every table). `text` is bound, never part of the SQL.
    // On a successful compile the stored table becomes the matching names, one
    // text cell per row; otherwise it keeps its rows. A text holding a zero byte
    // names no table: false, the stored table kept.
    bool CheckTableNameisExist(std::string text);

private:
    sqlite3* m_pDb;
    CTable m_Table;
};

}  // namespace libzq::core

#endif  // ZQ_BASE_DB_SQLITE3_H
