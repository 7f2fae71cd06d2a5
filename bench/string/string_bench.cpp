// UTF8ToWide and WideToUTF8 beside glibc's iconv doing the same conversion, on
// 1 MiB of ASCII text with 30% CJK characters. Prints the throughput ratios;
// --benchmark_enable_random_interleaving=true spreads machine noise evenly.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_report.h"
#include "core/zq_base/string/iconv_handle.h"
#include "core/zq_base/string/string_helper.h"

namespace {

using libzq::core::IconvHandle;
using libzq::core::ZQStringHelper;

// A lower bound on the text: MixedUtf8 stops at the first character that reaches it, so with
// 3-byte characters the result can be up to 2 bytes longer.
constexpr std::size_t kTextBytes = 1 << 20;
// A share of the characters, not of the bytes. At 3 bytes each, the CJK characters make up about
// 0.9 / (0.9 + 0.7), or 56%, of the UTF-8 text.
constexpr double kCjkShare = 0.30;

// Built once, from a fixed seed, so every benchmark converts the same mix of 1-byte and 3-byte
// sequences. The random order keeps long runs of plain ASCII rare.
const std::string& MixedUtf8() {
    static const std::string text = [] {
        std::mt19937 engine(42);
        std::bernoulli_distribution cjk(kCjkShare);
        std::uniform_int_distribution<unsigned> ideograph(0x4E00, 0x9FFF);
        std::uniform_int_distribution<unsigned> ascii(0x20, 0x7E);
        std::wstring wide;
        std::string utf8;
        while (utf8.size() < kTextBytes) {
            // Draws one character, kept as a one-character wide string so that WideToUTF8 can
            // encode it. Both ranges lie outside the surrogates, so every draw is a valid
            // character.
            wide.assign(1, static_cast<wchar_t>(cjk(engine) ? ideograph(engine) : ascii(engine)));
            utf8 += ZQStringHelper::WideToUTF8(wide);
        }
        return utf8;
    }();
    return text;
}

// The same text as MixedUtf8, converted by the library under test, so both directions work on the
// same characters.
const std::wstring& MixedWide() {
    static const std::wstring text = ZQStringHelper::UTF8ToWide(MixedUtf8());
    return text;
}

// Converts with one iconv call into an output sized up front, as the library
// does; the descriptor is opened once, outside the timing.
template <typename Out>
Out IconvAll(const IconvHandle& converter, const void* in, std::size_t in_bytes,
             std::size_t out_units) {
    // `out_units` has to be enough for the whole result, as there is no second call to continue
    // with. Filling the output with zeros first is part of the measured time.
    Out out(out_units, typename Out::value_type{});
    char* in_cursor = static_cast<char*>(const_cast<void*>(in));
    char* out_cursor = reinterpret_cast<char*>(out.data());
    std::size_t in_left = in_bytes;
    std::size_t out_left = out.size() * sizeof(typename Out::value_type);
    // iconv moves both cursors forward and lowers both counts as it goes, so afterwards out_left
    // is the unused space in bytes.
    iconv(converter.get(), &in_cursor, &in_left, &out_cursor, &out_left);
    // Turns the unused bytes back into units: with 1000 wchar_t of 4 bytes and 400 bytes left, 100
    // units are cut and 900 remain.
    out.resize(out.size() - out_left / sizeof(typename Out::value_type));
    return out;
}

// The input is fetched before the loop, so building it is not timed. The returned string is new in
// each iteration, as it is in the iconv benchmark.
void BM_UTF8ToWide_Library(benchmark::State& state) {
    const std::string& in = MixedUtf8();
    for (auto _ : state) benchmark::DoNotOptimize(ZQStringHelper::UTF8ToWide(in));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_UTF8ToWide_Iconv(benchmark::State& state) {
    const std::string& in = MixedUtf8();
    // The target encoding comes first and the source second, the order iconv_open uses.
    IconvHandle converter("WCHAR_T", "UTF-8");
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            IconvAll<std::wstring>(converter, in.data(), in.size(), in.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_WideToUTF8_Library(benchmark::State& state) {
    const std::wstring& in = MixedWide();
    for (auto _ : state) benchmark::DoNotOptimize(ZQStringHelper::WideToUTF8(in));
    // Counts the UTF-8 bytes produced rather than the wide input, which is about four bytes per
    // character, so the rates of both directions are in the same measure.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * MixedUtf8().size()));
}

void BM_WideToUTF8_Iconv(benchmark::State& state) {
    const std::wstring& in = MixedWide();
    IconvHandle converter("UTF-8", "WCHAR_T");
    for (auto _ : state) {
        // Three bytes per character suffice because the text has nothing above U+FFFF. Characters
        // beyond that take four, so input containing them would need a larger factor.
        benchmark::DoNotOptimize(IconvAll<std::string>(converter, in.data(),
                                                       in.size() * sizeof(wchar_t), in.size() * 3));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * MixedUtf8().size()));
}

// Repeated; the ratios take the fastest repetition of each side.
BENCHMARK(BM_UTF8ToWide_Library)->Repetitions(5);
BENCHMARK(BM_UTF8ToWide_Iconv)->Repetitions(5);
BENCHMARK(BM_WideToUTF8_Library)->Repetitions(5);
BENCHMARK(BM_WideToUTF8_Iconv)->Repetitions(5);

// Console output, plus the time per iteration of each benchmark for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Collects the times before passing the runs on to the console. Aggregates are skipped, and a
    // run with no iterations would divide by zero.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations <= 0) continue;
            // The fastest repetition of each, which noise from other work on
            // the machine disturbs least.
            const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
            // emplace leaves an existing entry alone and returns it, so the next line can lower
            // it: repetitions of 2.0, 1.8 and 1.9 ms leave 1.8 ms.
            auto [entry, added] = seconds_.emplace(run.run_name.function_name, seconds);
            if (!added && seconds < entry->second) entry->second = seconds;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // `direction` is the middle part of the benchmark names, as in BM_UTF8ToWide_Library, so
    // renaming a benchmark function means changing the argument in main as well.
    void PrintRatio(const char* direction) const {
        const auto library = seconds_.find(std::string("BM_") + direction + "_Library");
        const auto peer = seconds_.find(std::string("BM_") + direction + "_Iconv");
        if (library == seconds_.end() || peer == seconds_.end() || library->second <= 0) return;
        // Both sides convert the same text, so the throughput ratio is the inverse of the times: 3
        // ms for iconv against 1.5 ms for the library gives 2, which just meets the target.
        const double ratio = peer->second / library->second;
        std::printf("%-11s library is %.2f times iconv's throughput (target 2)\n", direction,
                    ratio);
        zq_bench::ReportRatio(std::string("text ") + direction + " 1 MiB throughput",
                              MBPerSecond(library->second), MBPerSecond(peer->second), ratio,
                              zq_bench::Goal::kAtLeast, 2.0);
    }

private:
    // Uses the UTF-8 size for both directions, matching the benchmarks' own byte counts. For
    // example, 1048576 bytes in 1 ms is 1049 MB/s.
    static std::string MBPerSecond(double seconds) {
        return zq_bench::Format("%.0f MB/s",
                                static_cast<double>(MixedUtf8().size()) / seconds / 1e6);
    }

    // Fastest seconds per iteration by function name. The name leaves out the repetition suffix,
    // so all five repetitions share one entry.
    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Printed after all benchmarks have finished, since interleaving can spread the repetitions of
    // one over the whole run. A direction that was filtered out prints nothing.
    reporter.PrintRatio("UTF8ToWide");
    reporter.PrintRatio("WideToUTF8");
    benchmark::Shutdown();
    return 0;
}
