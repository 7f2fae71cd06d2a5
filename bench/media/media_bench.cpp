// video_media_info on one file, in-process: zq_media_bench FILE [benchmark flags]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_report.h"
#include "core/zq_base/media/media.h"

namespace {

using libzq::core::MediaTag;
using libzq::core::ZQMedia;

// Compared directly with the reported time, so it relies on the benchmark being registered in
// milliseconds.
constexpr double kTargetMilliseconds = 50;

// The file path with its closing NUL, filled by main before the benchmark runs. A vector gives the
// call a writable char buffer.
std::vector<char> g_path;

// Each iteration takes a new tag, has it filled and hands it to free_media_tag, so allocation and
// release are timed too. A file that yields no image stops the benchmark with an error instead of
// reporting a quick but empty run.
void BM_VideoMediaInfo(benchmark::State& state) {
    for (auto _ : state) {
        auto* tag = static_cast<MediaTag*>(std::malloc(sizeof(MediaTag)));
        ZQMedia::video_media_info(tag, g_path.data());
        if (tag->artwork_len <= 0) {
            // The break skips the release at the end of the loop, so the tag is released here
            // first.
            ZQMedia::free_media_tag(tag);
            state.SkipWithError("no frame image");
            break;
        }
        benchmark::DoNotOptimize(tag->artwork);
        // Overwritten in every iteration; the value shown is the image size from the last one.
        state.counters["jpeg_bytes"] = tag->artwork_len;
        ZQMedia::free_media_tag(tag);
    }
}

// The console report, plus the result line of the in-process time against its target.
class TargetReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Aggregates are skipped, so with --benchmark_repetitions each repetition writes its
            // own result line.
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const double ms = run.GetAdjustedRealTime();  // the benchmark's unit
            zq_bench::ReportLine("media video_media_info in-process, 1080p H.264",
                                 zq_bench::Format("%.1f ms", ms), "-", "-",
                                 zq_bench::Format("< %.0f ms", kTargetMilliseconds),
                                 ms < kTargetMilliseconds ? "met" : "not met");
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the benchmark flags it knows, so what remains must be the program
    // name and one file. A misspelt flag therefore also ends in the usage message.
    if (argc != 2) {
        std::fprintf(stderr, "usage: zq_media_bench FILE [--benchmark_...]\n");
        return 2;
    }
    const std::string path = argv[1];
    g_path.assign(path.begin(), path.end());
    g_path.push_back('\0');
    benchmark::RegisterBenchmark("video_media_info", BM_VideoMediaInfo)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
    TargetReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
