// probe URL, get URL FILE [WORKERS]: the downloader as a host drives it.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <string>

#include "commands.h"
#include "core/zq_base/network/httpdl.h"

namespace {

using libzq::core::HttpDownloader;
using Clock = std::chrono::steady_clock;

// The callback has no user pointer, so the bar keeps its state here.
Clock::time_point g_started;
long long g_last_shown_ms = -1;
long long g_resumed_bytes = 0;  // written by an earlier run: not part of this run's speed
int g_last_line_length = 0;

void ShowProgress(long long done, long long total) {
    const long long elapsed_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - g_started).count();
    // At most ten updates a second, and always the last one.
    if (done < total && g_last_shown_ms >= 0 && elapsed_ms - g_last_shown_ms < 100) return;
    g_last_shown_ms = elapsed_ms;
    // A download that starts afresh (the remote file changed) counts from 0 again.
    if (done < g_resumed_bytes) g_resumed_bytes = 0;
    const double percent = total > 0 ? 100.0 * static_cast<double>(done) / total : 0.0;
    const double rate =
        elapsed_ms > 0 ? static_cast<double>(done - g_resumed_bytes) / elapsed_ms * 1000.0 : 0.0;
    constexpr int kWidth = 30;
    const int filled = static_cast<int>(percent / 100.0 * kWidth);
    char line[160];
    const int length =
        std::snprintf(line, sizeof line, "[%-*.*s] %lld/%lld bytes %5.1f%% %.1f MB/s", kWidth,
                      filled, "##############################", done, total, percent, rate / 1e6);
    // Spaces over what is left of a longer line before.
    std::fprintf(stderr, "\r%s%*s", line, std::max(0, g_last_line_length - length), "");
    g_last_line_length = length;
}

size_t DiscardBody(char*, size_t size, size_t count, void*) { return size * count; }

// Why StartDownload() failed: the length probe of `url` is asked again, with one of the
// downloader's own transfer handles (its User-Agent, header line and redirects), for the HTTP
// status or libcurl's reason when no answer came. With a length, making `file`.tmp failed.
std::string WhyStartFailed(HttpDownloader& downloader, const std::string& url,
                           const std::string& file) {
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(downloader.CurlDowonloadInit(),
                                                                     curl_easy_cleanup);
    if (!handle) return "no transfer handle for " + url;
    curl_easy_setopt(handle.get(), CURLOPT_NOBODY, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, DiscardBody);
    curl_easy_setopt(handle.get(), CURLOPT_MAXREDIRS, 30L);
    const CURLcode result = curl_easy_perform(handle.get());
    long status = 0;
    curl_off_t length = -1;
    curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(handle.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (result != CURLE_OK) return std::string(curl_easy_strerror(result)) + ": " + url;
    if (status != 200) return "HTTP " + std::to_string(status) + " from " + url;
    if (length <= 0) return "no length (Content-Length) in the answer from " + url;
    return "cannot make " + file + ".tmp at the full length";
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
    const std::string& url = args[0];
    HttpDownloader downloader;
    downloader.SetBasicInfo(url, "", Widen(args[1]), true);
    if (args.size() == 3) downloader.SetThreadCount(std::atoi(args[2].c_str()));
    downloader.RegisterProgressCallBack(ShowProgress);
    // A queue file left by an earlier run lets this one resume.
    downloader.ReadDownloadQueueFromFile();
    g_resumed_bytes = downloader.GetDownloadedSize() - 1;
    g_started = Clock::now();
    const int result = downloader.StartDownload();
    if (g_last_line_length > 0) std::fprintf(stderr, "\n");
    if (result == -2) {
        std::fprintf(stderr, "zq_demo: the length probe of %s timed out five times\n", url.c_str());
        return 1;
    }
    if (result != 0) {
        std::fprintf(stderr, "zq_demo: %s\n", WhyStartFailed(downloader, url, args[1]).c_str());
        return 1;
    }
    if (!downloader.IsTaskQueueAllFinished()) {
        std::fprintf(stderr, "zq_demo: download incomplete; run again to resume\n");
        return 1;
    }
    std::printf("%s\n", args[1].c_str());
    return 0;
}
