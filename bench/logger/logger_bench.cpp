// Per-call cost of ZQLogger::Write (flags 0x0D) against spdlog's asynchronous
// file logger writing the same entry text, from 1 and 8 threads.
//
// Each iteration is one burst of entries that fits the logger's 128 KiB buffer,
// so no entry takes the direct-write path; between bursts (not timed) the logger
// is stopped and started again, which flushes the buffer, and spdlog's queue is
// drained. A last benchmark measures the direct-write path on its own.
#include <benchmark/benchmark.h>
#include <core/zq_base/logger/logger.h>
#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>

#include <barrier>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "bench_report.h"

namespace {

namespace fs = std::filesystem;
using libzq::core::ZQLogger;
using Clock = std::chrono::steady_clock;

// About 75 bytes an entry with flags 0x0D: 1,536 of them stay below 131,070 bytes.
constexpr int kBurstEntries = 1536;
constexpr int kDirectEntries = 64;
constexpr unsigned long kFlags = libzq::core::LOGGER_FLAG_MODULE |
                                 libzq::core::LOGGER_FLAG_THREADID |
                                 libzq::core::LOGGER_FLAG_TIME;  // 0x0D

std::string g_folder;
std::unique_ptr<std::barrier<>> g_barrier;
std::shared_ptr<spdlog::logger> g_spdlog;

std::string ZqPath() { return g_folder + "/zq.log"; }
std::string SpdlogPath() { return g_folder + "/spdlog.log"; }

void StartZq() {
    std::string path = ZqPath();
    if (!ZQLogger::Init(path.data(), kFlags)) {
        std::fprintf(stderr, "zq_logger_bench: the logger did not start\n");
        std::exit(1);
    }
}

// Stopping flushes the buffer; the file is dropped so that it does not grow without end.
void RestartZq() {
    ZQLogger::Dispose();
    fs::remove(ZqPath());
    StartZq();
}

void SetUpZq(const benchmark::State& state) {
    g_barrier = std::make_unique<std::barrier<>>(state.threads());
    StartZq();
}

void TearDownZq(const benchmark::State&) {
    ZQLogger::Dispose();
    fs::remove(ZqPath());
    g_barrier.reset();
}

void SetUpSpdlog(const benchmark::State& state) {
    g_barrier = std::make_unique<std::barrier<>>(state.threads());
    spdlog::init_thread_pool(8192, 1);
    // The logger's name is the process name, so the entries read the same.
    g_spdlog = spdlog::basic_logger_mt<spdlog::async_factory>("zq_logger_bench", SpdlogPath());
    g_spdlog->set_pattern(" %Y-%m-%d %H:%M:%S.%e\n%n<%t>:: %v");
}

void TearDownSpdlog(const benchmark::State&) {
    g_spdlog.reset();
    spdlog::drop_all();
    spdlog::shutdown();
    fs::remove(SpdlogPath());
    g_barrier.reset();
}

void WaitForSpdlogQueue() {
    while (spdlog::thread_pool()->queue_size() != 0) std::this_thread::yield();
}

double Nanoseconds(Clock::time_point since) {
    return std::chrono::duration<double, std::nano>(Clock::now() - since).count();
}

// Runs `burst` once per iteration on every thread, `between` on thread 0 between
// bursts while the others wait, and reports the mean cost of one call per thread.
template <typename Burst, typename Between>
void RunBursts(benchmark::State& state, int calls_per_thread, Burst burst, Between between) {
    double total_ns = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        burst(state.thread_index(), calls_per_thread);
        const double ns = Nanoseconds(start);
        state.SetIterationTime(ns / 1e9);
        total_ns += ns;
        g_barrier->arrive_and_wait();
        if (state.thread_index() == 0) between();
        g_barrier->arrive_and_wait();
    }
    state.counters["ns_per_call"] =
        benchmark::Counter(total_ns / (static_cast<double>(state.iterations()) * calls_per_thread),
                           benchmark::Counter::kAvgThreads);
}

void ZqBurst(int thread, int calls) {
    for (int i = 0; i < calls; ++i) ZQLogger::Write("entry %d of thread %d", i, thread);
}

void SpdlogBurst(int thread, int calls) {
    for (int i = 0; i < calls; ++i) g_spdlog->info("entry {} of thread {}", i, thread);
}

void BM_ZqWrite(benchmark::State& state) {
    RunBursts(state, kBurstEntries / state.threads(), ZqBurst, RestartZq);
}

void BM_SpdlogAsync(benchmark::State& state) {
    RunBursts(state, kBurstEntries / state.threads(), SpdlogBurst, WaitForSpdlogQueue);
}

// Each burst starts with the buffer nearly full, so every entry is opened, appended
// and closed on its own (a flush at a second boundary may take a few into the buffer).
void FillZqBuffer() {
    static const std::string filler(131000, 'f');
    ZQLogger::Write("%s", filler.c_str());
}

void BM_ZqDirectWrite(benchmark::State& state) {
    FillZqBuffer();
    RunBursts(state, kDirectEntries, ZqBurst, [] {
        RestartZq();
        FillZqBuffer();
    });
}

BENCHMARK(BM_ZqWrite)
    ->Setup(SetUpZq)
    ->Teardown(TearDownZq)
    ->UseManualTime()
    ->Threads(1)
    ->Threads(8)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_SpdlogAsync)
    ->Setup(SetUpSpdlog)
    ->Teardown(TearDownSpdlog)
    ->UseManualTime()
    ->Threads(1)
    ->Threads(8)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ZqDirectWrite)
    ->Setup(SetUpZq)
    ->Teardown(TearDownZq)
    ->UseManualTime()
    ->Threads(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Keeps the median cost per call of every benchmark and thread count.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.aggregate_name != "median") continue;
            auto counter = run.counters.find("ns_per_call");
            if (counter == run.counters.end()) continue;
            medians_[{run.run_name.function_name, run.threads}] = counter->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios() const {
        std::printf("\nMedian cost of one call (ns) and ratio ZQLogger::Write / spdlog async:\n");
        for (int threads : {1, 8}) {
            const double zq = Median("BM_ZqWrite", threads);
            const double spd = Median("BM_SpdlogAsync", threads);
            const double ratio = spd > 0 ? zq / spd : 0.0;
            std::printf("  %d thread%s: ZQLogger %.1f ns, spdlog %.1f ns, ratio %.2f\n", threads,
                        threads == 1 ? " " : "s", zq, spd, ratio);
            zq_bench::ReportRatio(zq_bench::Format("logger Write 0x0D, %d thread%s, time per call",
                                                   threads, threads == 1 ? "" : "s"),
                                  zq_bench::Format("%.0f ns", zq), zq_bench::Format("%.0f ns", spd),
                                  ratio, zq_bench::Goal::kAtMost, 1.0);
        }
        const double direct = Median("BM_ZqDirectWrite", 1);
        std::printf("  direct write (entry that does not fit the buffer), 1 thread: %.1f ns\n",
                    direct);
        zq_bench::ReportLine("logger direct write (entry past the buffer), 1 thread",
                             zq_bench::Format("%.0f ns", direct), "-", "-", "measured only", "-");
    }

private:
    double Median(const std::string& name, int threads) const {
        auto it = medians_.find({name, threads});
        return it == medians_.end() ? 0.0 : it->second;
    }

    std::map<std::pair<std::string, int64_t>, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    // Keep the logger's folders out of the real home.
    char pattern[] = "/tmp/zq_logger_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    g_folder = pattern;
    setenv("HOME", g_folder.c_str(), 1);
    unsetenv("XDG_DATA_HOME");

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    fs::remove_all(g_folder);
    return 0;
}
