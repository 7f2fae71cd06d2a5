// ZQCSqlite3::ExecuteSql (alone, and with GetResult) beside a loop over the raw
// sqlite3_ interface that steps the same query into the same table once.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench_report.h"
#include "core/zq_base/db/sqlite3.h"

namespace {

using libzq::core::CColumn;
using libzq::core::CRow;
using libzq::core::CTable;
using libzq::core::ZQCSqlite3;

// Sets how many rows the database gets and how many CheckRows expects. The result line's label in
// PrintRatios spells the number out as text, so it has to be changed along with this.
constexpr int kRows = 100000;
constexpr char kQuery[] = "SELECT i, r, t, b FROM rows";
// These three names are both the registered benchmark names and the keys PrintRatios looks up in
// times_.
constexpr char kRawLoop[] = "raw sqlite3_ loop";
constexpr char kExecuteSql[] = "ExecuteSql";
constexpr char kExecuteSqlAndGetResult[] = "ExecuteSql + GetResult";

// A database file of kRows rows of (integer, real, 20-byte text, 32-byte blob)
// in a folder of its own, removed at the end.
class Database {
public:
    // Aborts on any failure, since no benchmark means anything without the full table.
    Database() {
        // mkdtemp replaces the six X characters in place, so the string has to be writable and
        // holds the real folder name only after the call.
        std::string pattern = (std::filesystem::temp_directory_path() / "zq_bench_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        dir_ = pattern;
        // The || chain stops at the first failing step. The recursive query counts x from 1 to
        // kRows, and row 3, for example, becomes 3, 0.75, the text "00000000000000000003" and 32
        // random bytes.
        if (!db_.Connection((dir_ / "bench.db").string()) ||
            !db_.ExecuteSql("CREATE TABLE rows(i INTEGER, r REAL, t TEXT, b BLOB)") ||
            !db_.ExecuteSql("INSERT INTO rows WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
                            "SELECT x + 1 FROM c WHERE x < " +
                            std::to_string(kRows) +
                            ") SELECT x, x * 0.25, printf('%020d', x), randomblob(32) FROM c")) {
            std::fprintf(stderr, "cannot make the benchmark database\n");
            std::abort();
        }
    }
    ~Database() {
        // The connection is closed before its file is deleted. The error_code overload keeps
        // remove_all from throwing on a filesystem error, which would end the program inside a
        // destructor.
        db_.DisConnect();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    ZQCSqlite3& wrapper() { return db_; }

private:
    std::filesystem::path dir_;
    ZQCSqlite3 db_;
};

// Created on the first call and destroyed at normal program exit. The benchmarks call it before
// their timed loops, so building the table is not measured.
Database& SharedDatabase() {
    static Database database;
    return database;
}

// Copies one cell of the current row by its storage type, using nType 1 to 4 for integer, real,
// text and blob. The copy is needed because the pointers SQLite returns for text and blobs stop
// being valid at the next step or finalize.
CColumn RawCell(sqlite3_stmt* statement, int i) {
    CColumn cell;
    switch (sqlite3_column_type(statement, i)) {
        case SQLITE_INTEGER:
            cell.nType = 1;
            cell.llValue = sqlite3_column_int64(statement, i);
            break;
        case SQLITE_FLOAT:
            cell.nType = 2;
            cell.dValue = sqlite3_column_double(statement, i);
            break;
        case SQLITE_TEXT:
            cell.nType = 3;
            // SQLite ends the text with a NUL, so it can be assigned as a C string; it is copied
            // up to the first zero byte.
            cell.strValue = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
            break;
        case SQLITE_BLOB: {
            cell.nType = 4;
            // The blob pointer is taken before its size, the order SQLite advises for these two
            // calls. The explicit length matters because a random blob can contain zero bytes.
            const char* bytes = static_cast<const char*>(sqlite3_column_blob(statement, i));
            cell.strValue.assign(bytes,
                                 static_cast<std::size_t>(sqlite3_column_bytes(statement, i)));
            break;
        }
        // NULL lands here and becomes a text cell whose value is left as constructed.
        default:
            cell.nType = 3;
    }
    return cell;
}

// The peer: the same query stepped into a table kept across runs, as the wrapper keeps its own.
void RawLoop(sqlite3* connection, CTable& table) {
    // clear() destroys the rows but keeps the vector's capacity, so only the first run pays for
    // growing the outer array.
    table.vecRows.clear();
    sqlite3_stmt* statement = nullptr;
    // The statement is prepared and finalized in every call, so compiling the SQL is part of the
    // measured time, though small beside 100000 rows.
    sqlite3_prepare_v2(connection, kQuery, -1, &statement, nullptr);
    const int columns = sqlite3_column_count(statement);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        CRow row;
        // The column count is known, so each row allocates its cell array once instead of growing
        // it; the finished row is then moved, not copied, into the table.
        row.vecColumns.reserve(static_cast<std::size_t>(columns));
        for (int i = 0; i < columns; ++i) row.vecColumns.push_back(RawCell(statement, i));
        table.vecRows.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
}

// Guards against timing a query that returned too little. It runs after the loop and so sees the
// rows of the last iteration only; on a mismatch the run is marked as an error, and the reporter
// leaves errors out of the medians.
void CheckRows(benchmark::State& state, std::size_t rows) {
    if (rows != static_cast<std::size_t>(kRows)) state.SkipWithError("wrong row count");
}

// Steps the query on the wrapper's own connection, so both sides share one database, page cache
// and set of connection settings. The table lives outside the loop to be reused.
void BM_RawLoop(benchmark::State& state) {
    ZQCSqlite3& db = SharedDatabase().wrapper();
    CTable table;
    for (auto _ : state) {
        RawLoop(db.GetConnection(), table);
        benchmark::DoNotOptimize(table.vecRows.data());
    }
    CheckRows(state, table.vecRows.size());
}

// Times ExecuteSql alone. GetResult is called once after the loop, untimed, just to check the row
// count.
void BM_ExecuteSql(benchmark::State& state) {
    ZQCSqlite3& db = SharedDatabase().wrapper();
    for (auto _ : state) benchmark::DoNotOptimize(db.ExecuteSql(kQuery));
    CTable table;
    db.GetResult(table);
    CheckRows(state, table.vecRows.size());
}

// A fresh table each time, as a host asking for the rows would hold.
void BM_ExecuteSqlAndGetResult(benchmark::State& state) {
    ZQCSqlite3& db = SharedDatabase().wrapper();
    std::size_t rows = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(db.ExecuteSql(kQuery));
        // Declared inside the loop, so filling the table from empty and destroying it again are
        // both part of the time. Only the row count outlives the iteration.
        CTable table;
        db.GetResult(table);
        rows = table.vecRows.size();
        benchmark::DoNotOptimize(table.vecRows.data());
    }
    CheckRows(state, rows);
}

// Keeps each benchmark's median time per run, to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" &&
                !run.error_occurred) {
                // Keyed by the function name alone: the full run name would also carry the minimum
                // time and repetition settings given in main, and the lookups by kRawLoop and the
                // others would fail.
                times_[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Every ratio is over the raw loop, so nothing is printed when that was filtered out or
    // failed. A missing wrapper benchmark drops only its own line.
    void PrintRatios() const {
        auto raw = times_.find(kRawLoop);
        if (raw == times_.end()) return;
        std::printf("\n");
        for (auto [name, target] :
             {std::pair{kExecuteSql, 1.1}, std::pair{kExecuteSqlAndGetResult, 1.6}}) {
            auto found = times_.find(name);
            if (found == times_.end()) continue;
            // A ratio of times, so lower is better and the goal is kAtMost: 52 ms against 50 ms
            // for the raw loop is 1.04, within the 1.1 target.
            const double ratio = found->second / raw->second;
            std::printf("%-24s / %s: %.3f (target %.1f)\n", name, kRawLoop, ratio, target);
            zq_bench::ReportRatio(std::string("SQLite ") + name + ", 100,000 rows, time",
                                  Milliseconds(found->second), Milliseconds(raw->second), ratio,
                                  zq_bench::Goal::kAtMost, target);
        }
    }

private:
    // GetAdjustedRealTime is in the benchmark's unit, milliseconds here.
    static std::string Milliseconds(double time) { return zq_bench::Format("%.1f ms", time); }

    std::map<std::string, double> times_;
};

}  // namespace

// Registers the three benchmarks here rather than by macro, so that their names come from the
// shared constants.
int main(int argc, char** argv) {
    // Repeated and interleaved, so that a busy machine or the allocator's state
    // weighs on every side alike; the ratios use the medians.
    struct Entry {
        const char* name;
        void (*function)(benchmark::State&);
    } entries[] = {{kRawLoop, BM_RawLoop},
                   {kExecuteSql, BM_ExecuteSql},
                   {kExecuteSqlAndGetResult, BM_ExecuteSqlAndGetResult}};
    for (const Entry& entry : entries) {
        // Each of the 9 repetitions runs for at least about half a second, and the median is the
        // fifth fastest. Milliseconds() assumes the unit set here, and PrintRatios depends on the
        // aggregates that repetitions produce.
        benchmark::RegisterBenchmark(entry.name, entry.function)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5)
            ->Repetitions(9)
            ->ReportAggregatesOnly(true);
    }
    std::vector<char*> arguments(argv, argv + argc);
    // A named, writable string because Initialize takes char* arguments; it has to outlive the
    // calls that read the argument list.
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    // Placed right after the program name and before the user's flags. Flags are read in order, so
    // the same flag given on the command line still wins.
    arguments.insert(arguments.begin() + 1, interleave.data());
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
