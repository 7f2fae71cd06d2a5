#include <core/zq_base/db/sqlite3.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>

#include "commands.h"

using libzq::core::CColumn;
using libzq::core::CTable;
using libzq::core::ZQCSqlite3;

namespace {

// A cell as "[code] value"; blobs in hexadecimal, the way SQL writes them.
std::string FormatCell(const CColumn& cell) {
    std::string out = "[";
    out += std::to_string(cell.nType);
    out += "] ";
    switch (cell.nType) {
        case 1:
            return out + std::to_string(cell.llValue);
        case 2: {
            char number[32];
            // Seventeen significant digits are enough to restore the same double; 0.1 therefore
            // prints as 0.10000000000000001.
            std::snprintf(number, sizeof number, "%.17g", cell.dValue);
            return out + number;
        }
        case 4: {
            static constexpr char kDigits[] = "0123456789abcdef";
            out += "x'";
            // The bytes must be unsigned: 0xAF then splits into 10 and 15 and prints "af", while a
            // negative char would index outside kDigits.
            for (unsigned char byte : cell.strValue) {
                out += kDigits[byte >> 4];
                out += kDigits[byte & 0xf];
            }
            return out + "'";
        }
        default:
            return out + cell.strValue;
    }
}

void PrintTable(const CTable& table) {
    for (const auto& row : table.vecRows) {
        std::string line;
        for (const CColumn& cell : row.vecColumns) {
            // An empty line marks the first cell. This works because FormatCell returns at least
            // the bracketed type code, even for an empty value.
            if (!line.empty()) line += " | ";
            line += FormatCell(cell);
        }
        std::printf("%s\n", line.c_str());
    }
    std::printf("(%zu rows)\n", table.vecRows.size());
}

}  // namespace

int RunSql(const Args& args) {
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: zq_demo sql DB \"SQL\"\n");
        return 2;
    }
    ZQCSqlite3 db;
    if (!db.Connection(args[0])) {
        const char* why = db.GetConnection() ? sqlite3_errmsg(db.GetConnection()) : "not opened";
        std::fprintf(stderr, "zq_demo: cannot open %s: %s\n", args[0].c_str(), why);
        return 1;
    }
    bool ok = db.ExecuteSql(args[1]);
    CTable table;
    db.GetResult(table);
    PrintTable(table);
    if (!ok) {
        // The wrapper keeps no message; the engine still has it on the connection, unless
        // the engine found nothing wrong: then the text held no statement to run.
        sqlite3* connection = db.GetConnection();
        if (sqlite3_errcode(connection) == SQLITE_OK) {
            std::fprintf(stderr, "zq_demo: no SQL statement in \"%s\"\n", args[1].c_str());
        } else {
            std::fprintf(stderr, "zq_demo: %s\n", sqlite3_errmsg(connection));
        }
        return 1;
    }
    return 0;
}
