#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "core/zq_base/network/httpdl.h"
#include "download_support.h"
#include "http_test_server.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using libzq::core::HttpDownloader;
using zq_test::FileResponse;
using zq_test::HttpRequest;
using zq_test::HttpResponse;
using zq_test::HttpTestServer;

constexpr long long kLength = 4 * 1024 * 1024;
constexpr long long kRecordSize = 128 * 1024;

// What a new downloader reads back from the queue file of `url` and `dest`.
struct SavedQueue {
    std::size_t records = 0;
    long long length = 0;  // the last record's end
    long long done = 0;
};

SavedQueue ReadSavedQueue(const std::string& url, const std::string& dest) {
    HttpDownloader reader;
    reader.SetBasicInfo(url, "", std::wstring(dest.begin(), dest.end()), true);
    reader.ReadDownloadQueueFromFile();
    SavedQueue saved;
    saved.records = reader.GetDownloadQueue().size();
    if (saved.records > 0) saved.length = reader.GetDownloadQueue().back().endPos;
    saved.done = reader.GetDownloadedSize() - 1;
    return saved;
}

// The host's queue-keeping routine beside a running download: it keeps going
// while the download runs, the queue file it keeps reads back as the download's
// records with bytes done, and it ends once Stop() ends the download. The run
// saves the same file on its own, so the file cannot say which of the two wrote
// it; the threaded label puts the two writers under ThreadSanitizer as well.
TEST(WriteProgressThreadTest, KeepsTheQueueSavedWhileDownloadingAndEndsWithTheDownload) {
    zq_test::TempDir dir;
    const std::string dest = dir / "out.bin";
    const auto content = zq_test::RandomContent(kLength, 21);
    // Slow enough that the download is still running when it is stopped.
    HttpTestServer server([content](const HttpRequest& request) {
        HttpResponse response = FileResponse(request, content, true, {{"ETag", "\"v1\""}});
        response.bytesPerSecond = 64 * 1024;
        return response;
    });
    HttpDownloader downloader;
    downloader.SetBasicInfo(server.Url("/f"), "", std::wstring(dest.begin(), dest.end()), true);
    downloader.SetThreadCount(4);
    downloader.SetPartialLen(kRecordSize);

    std::atomic<bool> returned{false};
    void* result = &downloader;
    std::jthread download([&] { EXPECT_EQ(downloader.StartDownload(), 0); });
    std::jthread keeper;
    // Declared after the threads, so that an early return stops the download
    // before they are joined.
    struct StopOnExit {
        HttpDownloader& downloader;
        ~StopOnExit() { downloader.Stop(); }
    } stop_on_exit{downloader};
    // Before the download runs the routine would return at once.
    ASSERT_TRUE(zq_test::WaitFor([&] { return downloader.IsDownloading(); }, 30s));
    keeper = std::jthread([&] {
        result = libzq::core::WriteProgressThread(&downloader);
        returned = true;
    });

    SavedQueue saved;
    EXPECT_TRUE(zq_test::WaitFor(
        [&] {
            saved = ReadSavedQueue(server.Url("/f"), dest);
            return saved.done > 0;
        },
        30s));
    EXPECT_EQ(saved.records, static_cast<std::size_t>(kLength / kRecordSize));
    EXPECT_EQ(saved.length, kLength);
    EXPECT_LT(saved.done, kLength);
    EXPECT_FALSE(returned.load());

    downloader.Stop();
    download.join();
    keeper.join();
    EXPECT_EQ(result, nullptr);
    EXPECT_FALSE(downloader.IsTaskQueueAllFinished());
    // The queue left behind is the download's own.
    EXPECT_EQ(ReadSavedQueue(server.Url("/f"), dest).done, downloader.GetDownloadedSize() - 1);
}

}  // namespace
