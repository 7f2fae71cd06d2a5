/*
 * Runs the downloader's length probe against a loopback server that can be switched from answering
 * to accepting requests in silence. Each test first lets one pass succeed, then flips the captured
 * `stall` flag and asks the same downloader again. What counts is the state the failed probe
 * leaves behind: the stored range, the queue, the counters and the finished file.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "core/zq_base/network/httpdl.h"
#include "http_test_server.h"
#include "support/temp_dir.h"

namespace {

using libzq::core::HttpDownloader;
using zq_test::HttpRequest;
using zq_test::HttpResponse;
using zq_test::HttpTestServer;

// Every HEAD request is accepted and never answered: each perform ends on the
// low-speed abort after about 5 s, and the fifth ends the probe.
TEST(ProbeStallTest, FiveStallsGiveMinusTwoAndKeepTheRange) {
    // Captured by reference, so setting it later silences the running server without a new
    // handler.
    bool stall = false;
    HttpTestServer server([&](const HttpRequest&) {
        HttpResponse r;
        r.contentLength = 300;
        r.neverAnswer = stall;
        return r;
    });
    HttpDownloader downloader;
    ASSERT_EQ(downloader.GetContentLengthFromURL(server.Url("/f")), 300);
    stall = true;

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(downloader.GetContentLengthFromURL(server.Url("/f")), -2);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    // Five aborts of about 5 s come to about 25 s; four would end near the lower bound.
    EXPECT_GE(elapsed, std::chrono::seconds(20));
    EXPECT_LT(elapsed, std::chrono::seconds(60));
    EXPECT_EQ(server.RequestCount(), 1u + 5u);
    EXPECT_EQ(downloader.GetContentLengthFromHttpHeader(""), 300);
}

// A start whose probe keeps timing out changes nothing of the download.
TEST(ProbeStallTest, StartWithAStalledProbeKeepsEverything) {
    zq_test::TempDir dir;
    const auto content = std::make_shared<const std::string>(300, 'z');
    bool stall = false;
    HttpTestServer server([&](const HttpRequest& request) {
        HttpResponse r = zq_test::FileResponse(request, content);
        r.neverAnswer = stall;
        return r;
    });
    HttpDownloader downloader;
    const std::string dest = dir / "f.bin";
    downloader.SetBasicInfo(server.Url("/f"), "", std::wstring(dest.begin(), dest.end()), true);
    downloader.SetPartialLen(100);
    ASSERT_EQ(downloader.StartDownload(), 0);
    const auto queue = downloader.GetDownloadQueue();
    const long long downloaded = downloader.GetDownloadedSize();
    // 300 bytes cut into ranges of 100 give three queue entries, and the successful start leaves
    // the thread count at the same 3.
    ASSERT_EQ(queue.size(), 3u);
    ASSERT_EQ(downloader.GetThreadCount(), 3);

    stall = true;
    // The failed start must leave this 50 alone instead of bringing it down to the number of
    // ranges.
    downloader.SetThreadCount(50);
    EXPECT_EQ(downloader.StartDownload(), -2);
    ASSERT_EQ(downloader.GetDownloadQueue().size(), queue.size());
    for (std::size_t k = 0; k < queue.size(); ++k) {
        EXPECT_EQ(downloader.GetDownloadQueue()[k].curPos, queue[k].curPos);
        EXPECT_EQ(downloader.GetDownloadQueue()[k].endPos, queue[k].endPos);
    }
    EXPECT_EQ(downloader.GetDownloadedSize(), downloaded);
    EXPECT_EQ(downloader.GetThreadCount(), 50);
    EXPECT_TRUE(downloader.IsDownloading());
    EXPECT_EQ(zq_test::ReadFile(dest), *content);
}

}  // namespace
