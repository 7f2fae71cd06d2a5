// UTF8ToWide and WideToUTF8 beside glibc's iconv doing the same conversion, on
// 1 MiB of UTF-8 text: ASCII with 30% CJK characters, with a target, and for
// UTF8ToWide also pure ASCII and pure CJK, measured beside. Prints the
// throughput ratios and how much room UTF8ToWide's result holds for its
// characters;
// --benchmark_enable_random_interleaving=true spreads machine noise evenly.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_report.h"
#include "core/zq_base/string/string_helper.h"
#include "core/zq_base/support/iconv_handle.h"

namespace {

using libzq::core::ZQStringHelper;
using libzq::support::IconvHandle;

constexpr std::size_t kTextBytes = 1 << 20;
constexpr double kThroughputTarget = 3.0;
constexpr double kCapacityTarget = 1.25;

// A text and its share of CJK characters, the rest printable ASCII. The
// throughput targets are set on the mixed text; the others are measured beside.
struct Text {
    const char* name;
    double cjk_share;
    bool has_target;
};
constexpr Text kMixed{"mixed", 0.30, true};
constexpr Text kTexts[] = {kMixed, {"ASCII", 0.0, false}, {"CJK", 1.0, false}};

std::string MakeUtf8(const Text& text) {
    std::mt19937 engine(42);
    std::bernoulli_distribution cjk(text.cjk_share);
    std::uniform_int_distribution<unsigned> ideograph(0x4E00, 0x9FFF);
    std::uniform_int_distribution<unsigned> ascii(0x20, 0x7E);
    std::wstring wide;
    while (wide.size() < kTextBytes) {
        wide += static_cast<wchar_t>(cjk(engine) ? ideograph(engine) : ascii(engine));
    }
    std::string utf8 = ZQStringHelper::WideToUTF8(wide);
    // Cut at a character's start, at or before 1 MiB.
    std::size_t size = kTextBytes;
    while ((static_cast<unsigned char>(utf8[size]) & 0xC0) == 0x80) --size;
    utf8.resize(size);
    return utf8;
}

const std::string& Utf8Of(const Text& text) {
    static std::map<std::string, std::string> texts;
    auto [entry, added] = texts.try_emplace(text.name);
    if (added) entry->second = MakeUtf8(text);
    return entry->second;
}

const std::wstring& WideOf(const Text& text) {
    static std::map<std::string, std::wstring> texts;
    auto [entry, added] = texts.try_emplace(text.name);
    if (added) entry->second = ZQStringHelper::UTF8ToWide(Utf8Of(text));
    return entry->second;
}

// Converts with one iconv call into an output sized for the longest result up
// front: iconv cannot tell the length before it converts. The descriptor is
// opened once, outside the timing.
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

// Throughput is counted in UTF-8 bytes both ways.
void UTF8ToWideLibrary(benchmark::State& state, Text text) {
    const std::string& in = Utf8Of(text);
    for (auto _ : state) benchmark::DoNotOptimize(ZQStringHelper::UTF8ToWide(in));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void UTF8ToWideIconv(benchmark::State& state, Text text) {
    const std::string& in = Utf8Of(text);
    IconvHandle converter("WCHAR_T", "UTF-8");
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            IconvAll<std::wstring>(converter, in.data(), in.size(), in.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void WideToUTF8Library(benchmark::State& state, Text text) {
    const std::wstring& in = WideOf(text);
    for (auto _ : state) benchmark::DoNotOptimize(ZQStringHelper::WideToUTF8(in));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Utf8Of(text).size()));
}

void WideToUTF8Iconv(benchmark::State& state, Text text) {
    const std::wstring& in = WideOf(text);
    IconvHandle converter("UTF-8", "WCHAR_T");
    for (auto _ : state) {
        benchmark::DoNotOptimize(IconvAll<std::string>(converter, in.data(),
                                                       in.size() * sizeof(wchar_t), in.size() * 3));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Utf8Of(text).size()));
}

// A conversion of one text by the library and by iconv, as the ratios pair them.
struct Pair {
    std::string name;  // "UTF8ToWide mixed"; the benchmarks add "/library" and "/iconv"
    Text text;
};

std::vector<Pair> RegisterPairs() {
    std::vector<Pair> pairs;
    // Repeated; the ratios take the fastest repetition of each side.
    auto add = [&](const char* direction, Text text, void (*library)(benchmark::State&, Text),
                   void (*iconv)(benchmark::State&, Text)) {
        const std::string name = std::string(direction) + " " + text.name;
        benchmark::RegisterBenchmark((name + "/library").c_str(), library, text)->Repetitions(5);
        benchmark::RegisterBenchmark((name + "/iconv").c_str(), iconv, text)->Repetitions(5);
        pairs.push_back({name, text});
    };
    for (const Text& text : kTexts) add("UTF8ToWide", text, UTF8ToWideLibrary, UTF8ToWideIconv);
    add("WideToUTF8", kMixed, WideToUTF8Library, WideToUTF8Iconv);
    return pairs;
}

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

    void PrintRatio(const Pair& pair) const {
        const auto library = seconds_.find(pair.name + "/library");
        const auto peer = seconds_.find(pair.name + "/iconv");
        if (library == seconds_.end() || peer == seconds_.end() || library->second <= 0) return;
        const double ratio = peer->second / library->second;
        const double bytes = static_cast<double>(Utf8Of(pair.text).size());
        const std::string measurement = "text " + pair.name + " 1 MiB throughput";
        const std::string ours = MBPerSecond(bytes, library->second);
        const std::string theirs = MBPerSecond(bytes, peer->second);
        if (pair.text.has_target) {
            std::printf("%-17s library is %.2f times iconv's throughput (target %.0f)\n",
                        pair.name.c_str(), ratio, kThroughputTarget);
            zq_bench::ReportRatio(measurement, ours, theirs, ratio, zq_bench::Goal::kAtLeast,
                                  kThroughputTarget);
        } else {
            std::printf("%-17s library is %.2f times iconv's throughput\n", pair.name.c_str(),
                        ratio);
            zq_bench::ReportLine(measurement, ours, theirs, zq_bench::Format("%.3f", ratio),
                                 "measured beside", "-");
        }
    }

private:
    static std::string MBPerSecond(double bytes, double seconds) {
        return zq_bench::Format("%.0f MB/s", bytes / seconds / 1e6);
    }

    // Fastest seconds per iteration by function name. The name leaves out the repetition suffix,
    // so all five repetitions share one entry.
    std::map<std::string, double> seconds_;
};

// The room UTF8ToWide's result holds beside the characters it holds.
void PrintCapacity(const Text& text) {
    const std::wstring wide = ZQStringHelper::UTF8ToWide(Utf8Of(text));
    const double ratio = static_cast<double>(wide.capacity()) / static_cast<double>(wide.size());
    std::printf("UTF8ToWide %-6s result holds %zu characters in room for %zu (%.3f, target %.2f)\n",
                text.name, wide.size(), wide.capacity(), ratio, kCapacityTarget);
    zq_bench::ReportRatio(std::string("text UTF8ToWide ") + text.name + " capacity / length",
                          zq_bench::Format("%zu", wide.capacity()),
                          zq_bench::Format("%zu characters", wide.size()), ratio,
                          zq_bench::Goal::kAtMost, kCapacityTarget);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<Pair> pairs = RegisterPairs();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const Pair& pair : pairs) reporter.PrintRatio(pair);
    for (const Text& text : kTexts) PrintCapacity(text);
    benchmark::Shutdown();
    return 0;
}
