// A host built only against the installed library. The SQLite interface comes
// with it: the host links no engine of its own.
#include <core/zq_base/zq_base.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>

namespace {

// The wrapper and the engine's own calls working on one connection.
bool UseDatabase(const std::string& path) {
    std::remove(path.c_str());  // each run starts from an empty database
    libzq::core::ZQCSqlite3 db;
    if (!db.Connection(path)) return false;
    sqlite3* connection = db.GetConnection();
    if (sqlite3_exec(connection, "CREATE TABLE t(a); INSERT INTO t VALUES(42);", nullptr, nullptr,
                     nullptr) != SQLITE_OK) {
        return false;
    }
    if (!db.ExecuteSql("SELECT a FROM t")) return false;
    libzq::core::CTable table;
    db.GetResult(table);
    if (table.vecRows.size() != 1 || table.vecRows[0].vecColumns.at(0).llValue != 42) return false;

    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, "SELECT count(*) FROM t", -1, &statement, nullptr) !=
        SQLITE_OK) {
        return false;
    }
    bool counted = sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_int(statement, 0) == 1;
    sqlite3_finalize(statement);
    if (!counted) return false;
    std::printf("host: sqlite %s, serialized %d\n", sqlite3_libversion(), sqlite3_threadsafe());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    char out[libzq::core::ZQPath::kMaxPath];
    if (!libzq::core::ZQPath::GetSysRootPath("etc", out) || std::string(out) != "/etc") return 1;
    std::string dir = std::string(argv[1]) + "/made/by/host";
    libzq::core::ZQDirectory::CreateAll(dir.c_str());
    std::printf("host: ticks %llu, %s\n",
                static_cast<unsigned long long>(libzq::core::GetTickCountPro()), dir.c_str());
    if (!UseDatabase(dir + "/host.db")) return 1;
    return 0;
}
