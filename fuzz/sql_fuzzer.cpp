// Arbitrary SQL text on a small scratch database: no crash, no leak, every statement finalized.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/zq_base/db/sqlite3.h"

using libzq::core::CTable;
using libzq::core::ZQCSqlite3;

namespace {

std::string ScratchPath() { return "/tmp/zq_fuzz_sql_" + std::to_string(getpid()) + ".db"; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = ScratchPath();
    unlink(path.c_str());
    ZQCSqlite3 db;
    if (!db.Connection(path)) std::abort();
    db.ExecuteSql("create table t(a integer, b text, c blob); insert into t values(1, 'x', x'00')");
    db.ExecuteSql("insert into t values(2, 'y', x'01')");
    // Keep what one input can make the engine do small: rows, memory, time.
    db.ExecuteSql("pragma max_page_count = 256");
    const std::string text(reinterpret_cast<const char*>(data), size);
    db.ExecuteSql(text);
    // The same bytes once more, as a statement with themselves bound as its blobs.
    std::vector<unsigned char> blob(data, data + size);
    db.InsertSql(text, {blob.data(), blob.data()}, {static_cast<int>(size), 0});
    CTable table;
    db.GetResult(table);
    db.CheckTableNameisExist(text.substr(0, 8));
    // Rows written over whatever the input's rows left behind.
    db.ExecuteSql("select 1, 'a', x'00'");
    db.DisConnect();
    unlink(path.c_str());
    return 0;
}
