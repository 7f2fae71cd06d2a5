#include "core/zq_base/db/sqlite3.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace libzq::core {
namespace {

// Finalizes the statement on every way out of an operation, exceptions included.
struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

using PrepareFunction = int (*)(sqlite3*, const char*, int, sqlite3_stmt**, const char**);

constexpr char kTablesLikeQuery[] =
    "SELECT tbl_name FROM sqlite_master WHERE type = 'table' AND tbl_name LIKE ?1";

// Stage A: compiles the first statement of `sql`. A text without a statement
// compiles to a null statement with success, which the caller steps like any other.
bool CompileFirstStatement(PrepareFunction prepare, sqlite3* db, std::string_view sql,
                           Statement& out) {
    sqlite3_stmt* raw = nullptr;
    int rc = prepare(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
    out.reset(raw);
    return rc == SQLITE_OK;
}

// Lets go of a held connection. A statement the host still holds on it would
// make sqlite3_close refuse and the handle leak with its file open; the _v2
// close defers the close to that statement's finalize instead.
void CloseDatabase(sqlite3*& db) {
    if (db != nullptr) {
        sqlite3_close_v2(db);
        db = nullptr;
    }
}

// Texts longer than the engine takes in one call are refused rather than cut.
bool FitsEngineLength(std::string_view text) {
    return text.size() <= static_cast<std::size_t>(std::numeric_limits<int>::max());
}

// Storage written over by a later result is kept for reuse while it is not far
// larger than what that result needs: twice its size and a margin. Beyond that
// it is given back, so that a large result leaves nothing large behind.
bool FarLarger(std::size_t capacity, std::size_t needed, std::size_t margin) {
    return capacity > 2 * needed + margin;
}

constexpr std::size_t kTextMargin = 256;  // bytes
constexpr std::size_t kListMargin = 16;   // cells or rows

void StoreBytes(std::string& value, const char* bytes, std::size_t size) {
    if (FarLarger(value.capacity(), size, kTextMargin)) std::string().swap(value);
    if (size == 0) {
        value.clear();
    } else {
        value.assign(bytes, size);
    }
}

template <typename T>
void GiveBackSurplus(std::vector<T>& list) {
    if (FarLarger(list.capacity(), list.size(), kListMargin)) list.shrink_to_fit();
}

// Writes column `index` of the current row over `cell`, every field set anew.
void ReadCell(sqlite3_stmt* statement, int index, CColumn& cell) {
    cell.llValue = 0;
    cell.dValue = 0.0;
    const char* bytes = nullptr;
    std::size_t size = 0;
    switch (sqlite3_column_type(statement, index)) {
        case SQLITE_INTEGER:
            cell.nType = SQLITE_INTEGER;
            cell.llValue = sqlite3_column_int64(statement, index);
            break;
        case SQLITE_FLOAT:
            cell.nType = SQLITE_FLOAT;
            cell.dValue = sqlite3_column_double(statement, index);
            break;
        case SQLITE_BLOB: {
            cell.nType = SQLITE_BLOB;
            // The pointer first: asking for the size first may convert the value.
            bytes = static_cast<const char*>(sqlite3_column_blob(statement, index));
            const int length = sqlite3_column_bytes(statement, index);
            if (bytes != nullptr && length > 0) size = static_cast<std::size_t>(length);
            break;
        }
        case SQLITE_TEXT:
            cell.nType = SQLITE_TEXT;
            // Null only when the engine ran out of memory; the cell stays empty then.
            bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
            if (bytes != nullptr) size = std::strlen(bytes);
            break;
        default:
            // SQL NULL reads like an empty text.
            cell.nType = SQLITE_TEXT;
            break;
    }
    StoreBytes(cell.strValue, bytes, size);
}

// Steps the statement to its end or first failure, writing its rows over
// `rows`, and returns the last step's code. New rows are written over the
// previous rows' storage rather than freeing it and allocating anew: a
// repeated query then costs hardly any allocation. On every way out, an
// exception included, only the complete new rows remain.
int StepRowsOver(sqlite3_stmt* statement, std::vector<CRow>& rows) {
    std::size_t complete = 0;
    struct KeepCompleteRows {
        std::vector<CRow>& rows;
        const std::size_t& complete;
        ~KeepCompleteRows() {
            rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(complete), rows.end());
        }
    } keep{rows, complete};

    for (;;) {
        const int rc = sqlite3_step(statement);
        if (rc != SQLITE_ROW) return rc;
        if (complete == rows.size()) rows.emplace_back();
        // Counted after the step: a step may compile the statement anew (another
        // connection changed the schema), and the new form may have other columns.
        const int column_count = sqlite3_column_count(statement);
        std::vector<CColumn>& cells = rows[complete].vecColumns;
        cells.resize(static_cast<std::size_t>(column_count));
        GiveBackSurplus(cells);
        for (int i = 0; i < column_count; ++i) {
            ReadCell(statement, i, cells[static_cast<std::size_t>(i)]);
        }
        ++complete;
    }
}

// Stage B: replaces `table`'s rows by the statement's rows. True iff the
// statement ran to its end; rows stepped before a failure stay in the table.
bool FillTable(sqlite3_stmt* statement, CTable& table) {
    const int rc = StepRowsOver(statement, table.vecRows);
    GiveBackSurplus(table.vecRows);
    return rc == SQLITE_DONE;
}

enum class InsertOutcome { kDone, kFailed, kSchemaChanged };

// Binds blobs[i] to parameter i + 1. False when the engine refuses one (longer
// than its length limit, out of memory): stepping on would store NULL in its
// place. A blob past the statement's parameters changes nothing and passes.
bool BindBlobs(sqlite3_stmt* statement, const std::vector<unsigned char*>& blobs,
               const std::vector<int>& sizes) {
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        const int rc = sqlite3_bind_blob(statement, static_cast<int>(i + 1), blobs[i], sizes[i],
                                         SQLITE_TRANSIENT);
        if (rc != SQLITE_OK && rc != SQLITE_RANGE) return false;
    }
    return true;
}

// One compile with the legacy call, the bindings and one step.
InsertOutcome InsertOnce(sqlite3* db, std::string_view sql,
                         const std::vector<unsigned char*>& blobs, const std::vector<int>& sizes) {
    Statement statement;
    if (!CompileFirstStatement(sqlite3_prepare, db, sql, statement)) return InsertOutcome::kFailed;
    if (!BindBlobs(statement.get(), blobs, sizes)) return InsertOutcome::kFailed;
    if (sqlite3_step(statement.get()) == SQLITE_DONE) return InsertOutcome::kDone;
    // A legacy statement's step reports only SQLITE_ERROR; its finalize tells why.
    const int rc = sqlite3_finalize(statement.release());
    return (rc & 0xff) == SQLITE_SCHEMA ? InsertOutcome::kSchemaChanged : InsertOutcome::kFailed;
}

}  // namespace

ZQCSqlite3::ZQCSqlite3() : m_pDb(nullptr) {}

ZQCSqlite3::~ZQCSqlite3() { DisConnect(); }

bool ZQCSqlite3::Connection(std::string path) {
    CloseDatabase(m_pDb);
    // A zero byte would silently open a shorter path than the one asked for.
    if (path.find('\0') != std::string::npos) return false;
    // This engine reads names starting with "file:" as URIs, whose query can
    // change how the file is opened (read-only, no locking, another VFS). Said
    // relative to the current folder, the same name is a plain file again.
    if (std::string_view(path).starts_with("file:")) path.insert(0, "./");
    return sqlite3_open(path.c_str(), &m_pDb) == SQLITE_OK;
}

sqlite3* ZQCSqlite3::GetConnection() { return m_pDb; }

void ZQCSqlite3::DisConnect() {
    CloseDatabase(m_pDb);
    // clear() would keep the rows' storage.
    std::vector<CRow>().swap(m_Table.vecRows);
}

bool ZQCSqlite3::ExecuteSql(std::string sql) {
    Statement statement;
    if (!FitsEngineLength(sql) ||
        !CompileFirstStatement(sqlite3_prepare_v2, m_pDb, sql, statement)) {
        return false;
    }
    return FillTable(statement.get(), m_Table);
}

void ZQCSqlite3::GetResult(CTable& table) { table.vecRows = m_Table.vecRows; }

bool ZQCSqlite3::InsertSql(std::string sql, std::vector<unsigned char*> blobs,
                           std::vector<int> sizes) {
    if (blobs.size() != sizes.size()) return false;
    // The engine's behaviour with a negative blob size is undefined.
    for (int size : sizes) {
        if (size < 0) return false;
    }
    if (!FitsEngineLength(sql)) return false;
    InsertOutcome outcome = InsertOnce(m_pDb, sql, blobs, sizes);
    // The legacy compile does not compile anew by itself when another
    // connection changed the schema; the statement has done nothing yet then.
    if (outcome == InsertOutcome::kSchemaChanged) outcome = InsertOnce(m_pDb, sql, blobs, sizes);
    return outcome == InsertOutcome::kDone;
}

bool ZQCSqlite3::CheckTableNameisExist(std::string text) {
    // The engine's LIKE ends its pattern at a zero byte, which would match a
    // shorter text than the one given; no table name holds one.
    if (text.find('\0') != std::string::npos) return false;
    Statement statement;
    if (!CompileFirstStatement(sqlite3_prepare_v2, m_pDb, kTablesLikeQuery, statement))
        return false;
    const std::string pattern = "%" + text + "%";
    if (!FitsEngineLength(pattern) ||
        sqlite3_bind_text(statement.get(), 1, pattern.data(), static_cast<int>(pattern.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
        return false;
    }
    return FillTable(statement.get(), m_Table) && !m_Table.vecRows.empty();
}

}  // namespace libzq::core
