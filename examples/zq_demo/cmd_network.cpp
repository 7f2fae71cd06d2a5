// probe URL, get URL FILE [WORKERS]: the downloader as a host drives it.
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "commands.h"
#include "core/zq_base/network/httpdl.h"

namespace {

using libzq::core::HttpDownloader;
using Clock = std::chrono::steady_clock;

// The callback has no user pointer, so the bar keeps its start time here.
Clock::time_point g_started;
long long g_last_shown_ms = -1;

void ShowProgress(long long done, long long total) {
    const long long elapsed_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - g_started).count();
    // At most ten updates a second, and always the last one.
    if (done < total && g_last_shown_ms >= 0 && elapsed_ms - g_last_shown_ms < 100) return;
    g_last_shown_ms = elapsed_ms;
    const double percent = total > 0 ? 100.0 * static_cast<double>(done) / total : 0.0;
    const double rate = elapsed_ms > 0 ? static_cast<double>(done) / elapsed_ms * 1000.0 : 0.0;
    constexpr int kWidth = 30;
    const int filled = static_cast<int>(percent / 100.0 * kWidth);
    std::fprintf(stderr, "\r[%-*.*s] %lld/%lld bytes %5.1f%% %.1f MB/s", kWidth, filled,
                 "##############################", done, total, percent, rate / 1e6);
}

// The file name as wide text; names on the command line are UTF-8.
std::wstring Widen(const std::string& text) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    std::wstring wide(text.size() + 1, L'\0');
    const std::size_t length = std::mbstowcs(wide.data(), text.c_str(), wide.size());
    if (length == static_cast<std::size_t>(-1)) return std::wstring(text.begin(), text.end());
    wide.resize(length);
    return wide;
}

}  // namespace

int RunProbe(const Args& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: zq_demo probe URL\n");
        return 2;
    }
    HttpDownloader downloader;
    const long long length = downloader.GetContentLengthFromURL(args[0]);
    std::printf("%lld\n", length);
    return length > 0 ? 0 : 1;
}

int RunGet(const Args& args) {
    if (args.size() < 2 || args.size() > 3) {
        std::fprintf(stderr, "usage: zq_demo get URL FILE [WORKERS]\n");
        return 2;
    }
    HttpDownloader downloader;
    downloader.SetBasicInfo(args[0], "", Widen(args[1]), true);
    if (args.size() == 3) downloader.SetThreadCount(std::atoi(args[2].c_str()));
    downloader.RegisterProgressCallBack(ShowProgress);
    // A queue file left by an earlier run lets this one resume.
    downloader.ReadDownloadQueueFromFile();
    g_started = Clock::now();
    const int result = downloader.StartDownload();
    std::fprintf(stderr, "\n");
    if (result != 0) {
        std::fprintf(stderr, "zq_demo: download failed (%d)\n", result);
        return 1;
    }
    if (!downloader.IsTaskQueueAllFinished()) {
        std::fprintf(stderr, "zq_demo: download incomplete; run again to resume\n");
        return 1;
    }
    std::printf("%s\n", args[1].c_str());
    return 0;
}
