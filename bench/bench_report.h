// Result lines for scripts/bench. When ZQ_BENCH_REPORT names a file, each benchmark
// appends one line per measurement to it:
//   measurement <TAB> ours <TAB> peer <TAB> ratio <TAB> target <TAB> met | not met | -
// and scripts/bench prints every line of a run as one table. Without the variable
// nothing is written, so a benchmark run by hand prints only its own report.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace zq_bench {

// printf-style formatting into a string, for the value columns.
inline std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string Format(const char* format, ...) {
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

// Appends one line; nothing when ZQ_BENCH_REPORT is not set or the file cannot be opened.
inline void ReportLine(const std::string& measurement, const std::string& ours,
                       const std::string& peer, const std::string& ratio, const std::string& target,
                       const std::string& met) {
    const char* path = std::getenv("ZQ_BENCH_REPORT");
    if (path == nullptr || *path == '\0') return;
    std::FILE* file = std::fopen(path, "a");
    if (file == nullptr) return;
    std::fprintf(file, "%s\t%s\t%s\t%s\t%s\t%s\n", measurement.c_str(), ours.c_str(), peer.c_str(),
                 ratio.c_str(), target.c_str(), met.c_str());
    std::fclose(file);
}

// Which way a ratio has to go to meet its target.
enum class Goal { kAtLeast, kAtMost };

// A measurement beside its peer with a ratio target: "≥ 0.90" or "≤ 1.10".
inline void ReportRatio(const std::string& measurement, const std::string& ours,
                        const std::string& peer, double ratio, Goal goal, double target) {
    const bool met = goal == Goal::kAtLeast ? ratio >= target : ratio <= target;
    ReportLine(measurement, ours, peer, Format("%.3f", ratio),
               Format("%s %.2f", goal == Goal::kAtLeast ? "≥" : "≤", target),
               met ? "met" : "not met");
}

}  // namespace zq_bench
