#include "core/zq_base/db/sqlite3.h"

#include <sqlite3.h>

#include <cstddef>
#include <limits>
#include <memory>
#include <string_view>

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

// Closes a held connection; its result is of no use to anyone, the handle is gone either way.
void CloseDatabase(sqlite3*& db) {
    if (db != nullptr) {
        sqlite3_close(db);
        db = nullptr;
    }
}

// Texts longer than the engine takes in one call are refused rather than cut.
bool FitsEngineLength(std::string_view text) {
    return text.size() <= static_cast<std::size_t>(std::numeric_limits<int>::max());
}

// Writes column `index` of the current row over `cell`, every field set anew
// and the text's storage kept for reuse.
void ReadCell(sqlite3_stmt* statement, int index, CColumn& cell) {
    cell.llValue = 0;
    cell.dValue = 0.0;
    switch (sqlite3_column_type(statement, index)) {
        case SQLITE_INTEGER:
            cell.nType = SQLITE_INTEGER;
            cell.llValue = sqlite3_column_int64(statement, index);
            cell.strValue.clear();
            break;
        case SQLITE_FLOAT:
            cell.nType = SQLITE_FLOAT;
            cell.dValue = sqlite3_column_double(statement, index);
            cell.strValue.clear();
            break;
        case SQLITE_BLOB: {
            cell.nType = SQLITE_BLOB;
            // The pointer first: asking for the size first may convert the value.
            const void* bytes = sqlite3_column_blob(statement, index);
            int size = sqlite3_column_bytes(statement, index);
            if (bytes != nullptr && size > 0) {
                cell.strValue.assign(static_cast<const char*>(bytes),
                                     static_cast<std::size_t>(size));
            } else {
                cell.strValue.clear();
            }
            break;
        }
        case SQLITE_TEXT: {
            cell.nType = SQLITE_TEXT;
            // Null only when the engine ran out of memory; the cell stays empty then.
            const unsigned char* text = sqlite3_column_text(statement, index);
            if (text != nullptr) {
                cell.strValue.assign(reinterpret_cast<const char*>(text));
            } else {
                cell.strValue.clear();
            }
            break;
        }
        default:
            // SQL NULL reads like an empty text.
            cell.nType = SQLITE_TEXT;
            cell.strValue.clear();
            break;
    }
}

// Stage B: replaces `table`'s rows by the statement's rows. True iff the
// statement ran to its end; rows stepped before a failure stay in the table.
//
// New rows are written over the previous rows' storage rather than freeing
// it and allocating anew: a repeated query then costs hardly any allocation.
// On every way out, an exception included, only the complete new rows remain.
bool FillTable(sqlite3_stmt* statement, CTable& table) {
    std::vector<CRow>& rows = table.vecRows;
    std::size_t complete = 0;
    struct KeepCompleteRows {
        std::vector<CRow>& rows;
        const std::size_t& complete;
        ~KeepCompleteRows() {
            rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(complete), rows.end());
        }
    } keep{rows, complete};

    const int column_count = sqlite3_column_count(statement);
    for (;;) {
        int rc = sqlite3_step(statement);
        if (rc == SQLITE_DONE) return true;
        if (rc != SQLITE_ROW) return false;
        if (complete == rows.size()) rows.emplace_back();
        std::vector<CColumn>& cells = rows[complete].vecColumns;
        cells.resize(static_cast<std::size_t>(column_count));
        for (int i = 0; i < column_count; ++i) {
            ReadCell(statement, i, cells[static_cast<std::size_t>(i)]);
        }
        ++complete;
    }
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
    m_Table.vecRows.clear();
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
    Statement statement;
    if (!FitsEngineLength(sql) || !CompileFirstStatement(sqlite3_prepare, m_pDb, sql, statement))
        return false;
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        // Bindings past the statement's parameters fail harmlessly and are ignored.
        sqlite3_bind_blob(statement.get(), static_cast<int>(i + 1), blobs[i], sizes[i],
                          SQLITE_TRANSIENT);
    }
    return sqlite3_step(statement.get()) == SQLITE_DONE;
}

bool ZQCSqlite3::CheckTableNameisExist(std::string text) {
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
