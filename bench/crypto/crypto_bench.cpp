// MD5, SHA-1 and Base64 of libzq_base beside OpenSSL's, in one run; prints the
// throughput ratio of each pair at the end.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_report.h"
#include "core/zq_base/crypto/base64.h"
#include "core/zq_base/crypto/md5.h"
#include "core/zq_base/crypto/sha1.h"

namespace {

using libzq::core::MD5_CTX;
using libzq::core::ZQCrpytoBASE64;
using libzq::core::ZQCrpytoMD5;
using libzq::core::ZQCryptoSha1;

constexpr std::size_t k16KiB = 16 << 10;
constexpr std::size_t k1MiB = 1 << 20;

// The fixed seed makes every run, and both sides of every pair, work on the same bytes; each byte
// is the low 8 bits of one 64-bit draw.
std::vector<unsigned char> RandomBytes(std::size_t size) {
    std::mt19937_64 rng(42);
    std::vector<unsigned char> bytes(size);
    for (auto& b : bytes) b = static_cast<unsigned char>(rng());
    return bytes;
}

// Built once, on the first call, and shared by all the benchmarks. The digest benchmarks read the
// first `size` bytes of it, so a size above k1MiB would run past the end.
const std::vector<unsigned char>& Input() {
    static const std::vector<unsigned char> input = RandomBytes(k1MiB);
    return input;
}

// The Base64 text of the 1 MiB input, NUL-terminated.
const std::string& EncodedInput() {
    static const std::string text = [] {
        // Four characters for every started group of three bytes, plus the NUL that
        // EVP_EncodeBlock also writes: 1,048,576 bytes make 349,526 groups, so 1,398,104
        // characters and a buffer of 1,398,105.
        std::string t(4 * ((k1MiB + 2) / 3) + 1, '\0');
        const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(t.data()), Input().data(),
                                      static_cast<int>(k1MiB));
        // EVP_EncodeBlock's count leaves out the NUL, so this drops that slot from the size; the
        // string still keeps a terminator of its own behind the text.
        t.resize(static_cast<std::size_t>(n));
        return t;
    }();
    return text;
}

void ZqMd5(benchmark::State& state, std::size_t size) {
    // The input is shared, so MD5Update must only read through this pointer; a write would change
    // what every later benchmark measures.
    auto* data = const_cast<unsigned char*>(Input().data());
    unsigned char digest[16];
    for (auto _ : state) {
        // A new context for each message, so the time covers init, update and final, the same
        // three steps that OpenSslDigest times.
        MD5_CTX context;
        ZQCrpytoMD5::MD5Init(&context);
        ZQCrpytoMD5::MD5Update(&context, data, static_cast<unsigned int>(size));
        ZQCrpytoMD5::MD5Final(digest, &context);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void ZqSha1(benchmark::State& state, std::size_t size) {
    const unsigned char* data = Input().data();
    unsigned char digest[20];
    for (auto _ : state) {
        ZQCryptoSha1::calc(data, static_cast<int>(size), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// OpenSSL's digest through EVP, with the algorithm fetched and the context made once.
void OpenSslDigest(benchmark::State& state, const char* algorithm, std::size_t size) {
    EVP_MD* md = EVP_MD_fetch(nullptr, algorithm, nullptr);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    const unsigned char* data = Input().data();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_size = 0;
    for (auto _ : state) {
        // Initialising again resets the context, which lets one allocation serve every iteration.
        EVP_DigestInit_ex2(context, md, nullptr);
        EVP_DigestUpdate(context, data, size);
        EVP_DigestFinal_ex(context, digest, &digest_size);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(context);
    EVP_MD_free(md);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// The time includes the allocation of the result and its release, since base64encode returns a new
// malloc buffer on each call.
void ZqEncode(benchmark::State& state) {
    for (auto _ : state) {
        // Has to be set again in each iteration: base64encode takes the input size from it and
        // overwrites it with the text length, here 1,048,576 in and 1,398,104 out.
        unsigned long len = k1MiB;
        char* text = ZQCrpytoBASE64::base64encode(Input().data(), &len);
        benchmark::DoNotOptimize(text);
        std::free(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k1MiB));
}

void OpenSslEncode(benchmark::State& state) {
    // One buffer, allocated before the timing starts and reused, so this side pays for no
    // allocation in the loop. The extra byte takes the NUL.
    std::vector<unsigned char> text(EncodedInput().size() + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            EVP_EncodeBlock(text.data(), Input().data(), static_cast<int>(k1MiB)));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k1MiB));
}

// base64decode finds the length with strlen, so the text must be NUL-terminated, and that scan is
// timed along with the allocation and the release.
void ZqDecode(benchmark::State& state) {
    const std::string& text = EncodedInput();
    for (auto _ : state) {
        unsigned long len = 0;
        unsigned char* bytes = ZQCrpytoBASE64::base64decode(text.c_str(), &len);
        benchmark::DoNotOptimize(bytes);
        std::free(bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void OpenSslDecode(benchmark::State& state) {
    const std::string& text = EncodedInput();
    // EVP_DecodeBlock writes three bytes for every four characters and counts the padding too:
    // 349,526 groups give 1,048,578 bytes, two more than the input had.
    std::vector<unsigned char> bytes(k1MiB + 3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size())));
    }
    // Both decoders count the characters read, not the bytes produced, so their throughputs
    // compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

struct Pair {
    // Must equal the registered names without "/zq_base" or "/openssl"; PrintRatios adds those
    // endings to find the two times, and a mismatch silently leaves the pair out.
    std::string name;
    // The least acceptable throughput ratio, libzq_base over OpenSSL. MD5 and
    // SHA-1 are bound by the CPU's instructions on both sides (one long
    // dependency chain; SHA-1 on the SHA extensions), so parity is the limit.
    double target;
    std::size_t bytes;  // the input of one iteration, for the throughput shown
};

std::vector<Pair> RegisterPairs() {
    std::vector<Pair> pairs;
    for (std::size_t size : {k16KiB, k1MiB}) {
        const std::string label = size == k16KiB ? "16KiB" : "1MiB";
        benchmark::RegisterBenchmark(("md5/" + label + "/zq_base").c_str(), ZqMd5, size);
        benchmark::RegisterBenchmark(("md5/" + label + "/openssl").c_str(), OpenSslDigest, "MD5",
                                     size);
        pairs.push_back({"md5/" + label, 0.95, size});
    }
    for (std::size_t size : {k16KiB, k1MiB}) {
        const std::string label = size == k16KiB ? "16KiB" : "1MiB";
        benchmark::RegisterBenchmark(("sha1/" + label + "/zq_base").c_str(), ZqSha1, size);
        benchmark::RegisterBenchmark(("sha1/" + label + "/openssl").c_str(), OpenSslDigest, "SHA1",
                                     size);
        pairs.push_back({"sha1/" + label, 0.95, size});
    }
    benchmark::RegisterBenchmark("base64_encode/1MiB/zq_base", ZqEncode);
    benchmark::RegisterBenchmark("base64_encode/1MiB/openssl", OpenSslEncode);
    pairs.push_back({"base64_encode/1MiB", 2.0, k1MiB});
    benchmark::RegisterBenchmark("base64_decode/1MiB/zq_base", ZqDecode);
    benchmark::RegisterBenchmark("base64_decode/1MiB/openssl", OpenSslDecode);
    // The size is that of the text, matching what the decoders count as processed. Asking for it
    // here also builds the input and its encoding before any benchmark runs.
    pairs.push_back({"base64_decode/1MiB", 4.0, EncodedInput().size()});
    return pairs;
}

// The console report, keeping each benchmark's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Prints as usual, then stores the times by benchmark name. A later value replaces an earlier
    // one, so with repetitions the median, which arrives after the single runs, is the one that
    // stays.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With --benchmark_repetitions the median stands for the benchmark.
        for (const Run& run : runs) {
            // A failed run has no usable time; with nothing stored for it, PrintRatios skips its
            // pair.
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Iteration || median) {
                seconds_[run.run_name.str()] = run.GetAdjustedRealTime();
            }
        }
    }

    // Meant to be called after the run. A pair with only one side measured, for example under
    // --benchmark_filter, is passed over without a line.
    void PrintRatios(const std::vector<Pair>& pairs) const {
        std::printf("\nthroughput, libzq_base / OpenSSL:\n");
        for (const Pair& pair : pairs) {
            const auto ours = seconds_.find(pair.name + "/zq_base");
            const auto theirs = seconds_.find(pair.name + "/openssl");
            if (ours == seconds_.end() || theirs == seconds_.end()) continue;
            // Both sides process the same number of bytes, so the throughput ratio is the inverse
            // of the time ratio: 200 µs for OpenSSL against 100 µs here gives 2.00.
            const double ratio = theirs->second / ours->second;
            std::printf("  %-20s %5.2fx  (target %.2fx: %s)\n", pair.name.c_str(), ratio,
                        pair.target, ratio >= pair.target ? "met" : "NOT MET");
            zq_bench::ReportRatio(
                "crypto " + pair.name + " throughput", GBPerSecond(pair, ours->second),
                GBPerSecond(pair, theirs->second), ratio, zq_bench::Goal::kAtLeast, pair.target);
        }
    }

private:
    // Times per iteration are in the benchmarks' unit, nanoseconds: bytes per ns is GB/s.
    static std::string GBPerSecond(const Pair& pair, double nanoseconds) {
        // For example, 1,048,576 bytes in 524,288 ns give "2.00 GB/s", with GB meaning 10^9 bytes.
        return zq_bench::Format("%.2f GB/s", static_cast<double>(pair.bytes) / nanoseconds);
    }

    // Time per iteration under the full benchmark name, such as "md5/16KiB/openssl". The unit
    // cancels out in the ratio, but GBPerSecond relies on nanoseconds.
    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    // Registration has to come before RunSpecifiedBenchmarks, which runs only what is registered
    // by then; the returned pairs are kept for the ratios at the end.
    const std::vector<Pair> pairs = RegisterPairs();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(pairs);
    benchmark::Shutdown();
    return 0;
}
