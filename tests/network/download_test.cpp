#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/zq_base/network/download.h"
#include "core/zq_base/network/httpdl.h"
#include "download_support.h"
#include "http_test_server.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using libzq::core::DownloadUserData_t;
using libzq::core::HttpDownloader;
using libzq::core::ThreadDownLoadLoopInfo;
using zq_test::FileResponse;
using zq_test::HttpRequest;
using zq_test::HttpResponse;
using zq_test::HttpTestServer;
using zq_test::ReadFile;
using zq_test::Sha1Hex;

constexpr long long kMiB = 1024 * 1024;

// What the progress callback saw; it has no user pointer, so this is global
// (each test runs in a process of its own).
struct ProgressLog {
    std::atomic<long long> last{0};
    std::atomic<long long> calls{0};
    std::atomic<bool> backwards{false};
    std::atomic<bool> beyondTotal{false};
    // When set, the callback stops this downloader once `stopAfter` bytes are in.
    std::atomic<HttpDownloader*> stopTarget{nullptr};
    std::atomic<long long> stopAfter{0};
    // When set (before a start), a folder of this name is made once every
    // byte is in: the destination is taken just before the rename.
    std::string folderWhenDone;
};
ProgressLog g_progress;

void RecordProgress(long long done, long long total) {
    if (done < g_progress.last.load()) g_progress.backwards = true;
    if (done > total) g_progress.beyondTotal = true;
    g_progress.last = done;
    ++g_progress.calls;
    HttpDownloader* target = g_progress.stopTarget.load();
    if (target != nullptr && done >= g_progress.stopAfter.load()) target->Stop();
    if (done == total && !g_progress.folderWhenDone.empty()) {
        std::filesystem::create_directory(g_progress.folderWhenDone);
    }
}

zq_test::HttpHandler ServeFile(std::shared_ptr<const std::string> content,
                               std::string etag = "\"v1\"") {
    return [content, etag](const HttpRequest& request) {
        return FileResponse(request, content, true, {{"ETag", etag}});
    };
}

zq_test::HttpHandler Throttled(std::shared_ptr<const std::string> content, long long bytesPerSecond,
                               std::string etag = "\"v1\"") {
    return [content, bytesPerSecond, etag](const HttpRequest& request) {
        HttpResponse response = FileResponse(request, content, true, {{"ETag", etag}});
        response.bytesPerSecond = bytesPerSecond;
        return response;
    };
}

// Bytes asked for by the range requests from the `first`-th request on.
long long BytesRequestedSince(const HttpTestServer& server, std::size_t first) {
    const auto requests = server.Requests();
    long long total = 0;
    for (std::size_t i = first; i < requests.size(); ++i) {
        const auto range = requests[i].Header("Range");
        if (requests[i].method != "GET" || !range) continue;
        const std::size_t dash = range->find('-');
        total += std::stoll(range->substr(dash + 1)) - std::stoll(range->substr(6, dash - 6)) + 1;
    }
    return total;
}

class DownloadTest : public ::testing::Test {
protected:
    zq_test::TempDir dir_;
    std::string dest_ = dir_ / "out.bin";

    void SetUp() override {
        g_progress.stopTarget = nullptr;
        g_progress.folderWhenDone.clear();
        g_progress.last = 0;
        g_progress.calls = 0;
        g_progress.backwards = false;
        g_progress.beyondTotal = false;
    }

    void Prepare(HttpDownloader& downloader, const std::string& url, int workers,
                 long long partial) {
        downloader.SetBasicInfo(url, "", std::wstring(dest_.begin(), dest_.end()), true);
        downloader.SetThreadCount(workers);
        downloader.SetPartialLen(partial);
        downloader.RegisterProgressCallBack(RecordProgress);
    }

    void ExpectDownloaded(const std::string& content) {
        EXPECT_EQ(Sha1Hex(ReadFile(dest_)), Sha1Hex(content));
        EXPECT_FALSE(zq_test::Exists(dest_ + ".tmp"));
        EXPECT_FALSE(zq_test::Exists(dest_ + ".cfg"));
        EXPECT_EQ(g_progress.last.load(), static_cast<long long>(content.size()));
        EXPECT_FALSE(g_progress.backwards.load());
        EXPECT_FALSE(g_progress.beyondTotal.load());
    }

    // Stops `downloader` from another thread once `ready` holds.
    template <typename Predicate>
    std::thread StopWhen(HttpDownloader& downloader, Predicate ready) {
        return std::thread([&downloader, ready] {
            zq_test::WaitFor(ready, 30s);
            downloader.Stop();
        });
    }

    // Runs StartDownload(), stopped from another thread once `ready` holds (and
    // `settle` has passed), and expects it to return soon after the Stop().
    template <typename Predicate>
    int StartStoppedWhen(HttpDownloader& downloader, Predicate ready,
                         std::chrono::milliseconds settle = 0ms) {
        std::chrono::steady_clock::time_point stopped_at;
        std::thread stopper([&] {
            zq_test::WaitFor(ready, 30s);
            std::this_thread::sleep_for(settle);
            stopped_at = std::chrono::steady_clock::now();
            downloader.Stop();
        });
        const int result = downloader.StartDownload();
        const auto returned_at = std::chrono::steady_clock::now();
        stopper.join();
        EXPECT_LT(returned_at - stopped_at, 3s);
        return result;
    }
};

TEST_F(DownloadTest, QueueIsCutFromTheProbedLength) {
    struct Case {
        std::size_t length;
        long long partial;
        int workers;
        std::vector<std::pair<long long, long long>> records;
        int threadCountAfter;
    } cases[] = {
        {250, 100, 32, {{0, 100}, {100, 200}, {200, 250}}, 3},
        {100, 100, 32, {{0, 100}}, 1},
        {101, 100, 32, {{0, 100}, {100, 101}}, 2},
        {250, 100, 2, {{0, 100}, {100, 200}, {200, 250}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.length));
        const auto content = zq_test::RandomContent(c.length, 1);
        // The length is answered, the ranges never are: the queue stays as built.
        HttpTestServer server([&](const HttpRequest& request) {
            HttpResponse response = FileResponse(request, content);
            response.neverAnswer = request.method == "GET";
            return response;
        });
        HttpDownloader downloader;
        Prepare(downloader, server.Url("/f"), c.workers, c.partial);
        std::thread stopper = StopWhen(downloader, [&] { return server.RequestCount() >= 2; });
        EXPECT_EQ(downloader.StartDownload(), 0);
        stopper.join();

        const auto& queue = downloader.GetDownloadQueue();
        ASSERT_EQ(queue.size(), c.records.size());
        for (std::size_t k = 0; k < queue.size(); ++k) {
            EXPECT_EQ(queue[k].curPos, c.records[k].first);
            EXPECT_EQ(queue[k].endPos, c.records[k].second);
            EXPECT_EQ(queue[k].baseOffset, 0);
            EXPECT_EQ(queue[k].file, nullptr);
            EXPECT_EQ(queue[k].progress[1], static_cast<long long>(c.length));
        }
        EXPECT_EQ(downloader.GetThreadCount(), c.threadCountAfter);
        EXPECT_EQ(downloader.GetDownloadedSize(), 1);
        EXPECT_FALSE(downloader.IsTaskQueueAllFinished());
        EXPECT_FALSE(downloader.IsDownloading());
        EXPECT_TRUE(zq_test::Exists(dest_ + ".cfg"));
        EXPECT_EQ(std::filesystem::file_size(dest_ + ".tmp"), c.length);
    }
}

TEST_F(DownloadTest, WriteFileCallBackClipsToTheRecord) {
    struct Case {
        const char* name;
        long long endPos;
        std::vector<int> chunks;
        std::vector<long long> progressSeen;  // (done) per call, with a callback
        long long finalCurPos;
        std::size_t bytesInFile;
    } cases[] = {
        {"0..99 with 60 + 60", 99, {60, 60}, {60, 100}, 99, 100},
        {"0..100 with 100", 100, {100}, {100}, 100, 100},
        {"0..100 with 101", 100, {101}, {101}, 100, 101},
        {"0..100 with 150", 100, {150}, {101}, 100, 101},
        // Once the byte at endPos is in, later chunks must not land past it.
        {"0..100 with 101 then 50 and 50", 100, {101, 50, 50}, {101, 101, 101}, 100, 101},
    };
    for (bool with_callback : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (with_callback ? "" : ", no callback"));
            const std::string path = dir_ / "chunks.bin";
            FILE* file = std::fopen(path.c_str(), "wb");
            ASSERT_NE(file, nullptr);
            long long counter[2] = {0, 1000};
            g_progress.last = 0;
            g_progress.calls = 0;
            DownloadUserData_t record{
                0, c.endPos, 0, file, counter, nullptr, with_callback ? RecordProgress : nullptr};
            std::string data(200, 'x');
            std::vector<long long> seen;
            for (int chunk : c.chunks) {
                EXPECT_EQ(HttpDownloader::WriteFileCallBack(data.data(), 1, chunk, &record), chunk);
                seen.push_back(counter[0]);
            }
            std::fclose(file);
            EXPECT_EQ(record.curPos, c.finalCurPos);
            EXPECT_EQ(seen, c.progressSeen);
            EXPECT_EQ(ReadFile(path).size(), c.bytesInFile);
            EXPECT_EQ(g_progress.calls.load(),
                      with_callback ? static_cast<long long>(c.chunks.size()) : 0);
            if (with_callback) {
                EXPECT_EQ(g_progress.last.load(), c.progressSeen.back());
            }
        }
    }
}

TEST_F(DownloadTest, WriteThatTheStreamRefusesIsNotCountedDone) {
    const std::string path = dir_ / "ro.bin";
    zq_test::WriteFile(path, "");
    FILE* read_only = std::fopen(path.c_str(), "rb");
    ASSERT_NE(read_only, nullptr);
    long long counter[2] = {0, 100};
    DownloadUserData_t record{10, 100, 0, read_only, counter, nullptr, nullptr};
    char data[50] = {};
    EXPECT_LT(HttpDownloader::WriteFileCallBack(data, 1, 50, &record), 50);
    EXPECT_EQ(record.curPos, 10);
    EXPECT_EQ(counter[0], 0);
    std::fclose(read_only);
}

TEST_F(DownloadTest, StateQueriesAndRoutinesOnAnIdleDownloader) {
    HttpDownloader downloader;
    EXPECT_TRUE(downloader.IsTaskQueueAllFinished());
    ThreadDownLoadLoopInfo no_handle{nullptr, &downloader};
    EXPECT_EQ(HttpDownloader::RVThreadDownLoadLoop(&no_handle), nullptr);
    int fake_handle = 0;
    ThreadDownLoadLoopInfo idle{&fake_handle, &downloader};
    EXPECT_EQ(HttpDownloader::RVThreadDownLoadLoop(&idle), nullptr);
    EXPECT_EQ(libzq::core::WriteProgressThread(nullptr), nullptr);
    EXPECT_EQ(libzq::core::WriteProgressThread(&downloader), nullptr);
    zq_test::WriteFile(dest_, std::string(5000, 'x'));
    EXPECT_EQ(downloader.GetLocalFileSize(std::wstring(dest_.begin(), dest_.end())), 0);
    downloader.CheckAndModifyEnv();
    // Without a destination there is nowhere to write: nothing is requested.
    EXPECT_EQ(downloader.StartDownload(), -1);
    EXPECT_FALSE(downloader.IsDownloading());
}

TEST_F(DownloadTest, WholeFileAgainstTheScriptedServer) {
    struct Case {
        std::size_t size;
        int workers;
        long long partial;
    } cases[] = {
        {1 * kMiB, 1, 10 * kMiB},  {1 * kMiB, 16, 64 * 1024}, {3 * kMiB + 17, 16, 100000},
        {64 * kMiB, 16, 8 * kMiB}, {64 * kMiB, 1, 64 * kMiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes, " + std::to_string(c.workers) +
                     " workers, ranges of " + std::to_string(c.partial));
        const auto content = zq_test::RandomContent(c.size, static_cast<unsigned>(c.size));
        HttpTestServer server(ServeFile(content));
        HttpDownloader downloader;
        Prepare(downloader, server.Url("/file.bin"), c.workers, c.partial);
        g_progress.last = 0;
        EXPECT_EQ(downloader.StartDownload(), 0);
        EXPECT_TRUE(downloader.IsTaskQueueAllFinished());
        EXPECT_EQ(downloader.GetDownloadedSize(), static_cast<long long>(c.size) + 1);
        ExpectDownloaded(*content);
        // Every byte was fetched once.
        EXPECT_EQ(server.BodyBytesSent(), static_cast<long long>(c.size));
        std::filesystem::remove(dest_);
    }
}

TEST_F(DownloadTest, WholeFileAgainstNginx) {
    zq_test::TempDir site;
    zq_test::NginxServer nginx(site);
    if (!nginx.running()) GTEST_SKIP() << "nginx could not be started";
    struct Case {
        std::size_t size;
        int workers;
        long long partial;
    } cases[] = {
        {1 * kMiB, 1, 10 * kMiB},
        {3 * kMiB + 17, 16, 100000},
        {64 * kMiB, 16, 8 * kMiB},
        {64 * kMiB, 1, 10 * kMiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes, " + std::to_string(c.workers) + " workers");
        const auto content = zq_test::RandomContent(c.size, static_cast<unsigned>(c.size) + 7);
        zq_test::WriteFile(nginx.www() + "/file.bin", *content);
        HttpDownloader downloader;
        Prepare(downloader, nginx.Url("file.bin"), c.workers, c.partial);
        g_progress.last = 0;
        EXPECT_EQ(downloader.StartDownload(), 0);
        ExpectDownloaded(*content);
        std::filesystem::remove(dest_);
    }
}

// A range of a compressed copy is no range of the file: the transfers ask for
// the file's own bytes, which nginx then serves in ranges.
TEST_F(DownloadTest, NginxWithGzipStaticServesTheFileItself) {
    zq_test::TempDir site;
    zq_test::NginxServer nginx(site, "gzip_static on;");
    if (!nginx.running()) GTEST_SKIP() << "nginx (Debian package nginx-light) did not start";
    std::string text;
    for (int line = 0; text.size() < 3 * kMiB; ++line) {
        text += "line " + std::to_string(line) + " of a text that compresses well\n";
    }
    zq_test::WriteFile(nginx.www() + "/file.txt", text);
    const std::string gzip = "gzip -k -n -9 " + nginx.www() + "/file.txt";
    ASSERT_EQ(std::system(gzip.c_str()), 0) << "gzip is needed to make file.txt.gz";
    ASSERT_LT(std::filesystem::file_size(nginx.www() + "/file.txt.gz"), text.size() / 4);

    HttpDownloader downloader;
    Prepare(downloader, nginx.Url("file.txt"), 8, 256 * 1024);
    EXPECT_EQ(downloader.StartDownload(), 0);
    EXPECT_TRUE(downloader.IsTaskQueueAllFinished());
    ExpectDownloaded(text);
}

TEST_F(DownloadTest, StopFromAnotherThreadThenStartFinishes) {
    const auto content = zq_test::RandomContent(4 * kMiB, 3);
    HttpTestServer server(Throttled(content, 256 * 1024));
    HttpDownloader downloader;
    Prepare(downloader, server.Url("/f"), 16, 128 * 1024);
    EXPECT_EQ(StartStoppedWhen(downloader, [&] { return server.BodyBytesSent() > kMiB; }), 0);
    EXPECT_FALSE(downloader.IsDownloading());
    EXPECT_FALSE(downloader.IsTaskQueueAllFinished());
    EXPECT_TRUE(zq_test::Exists(dest_ + ".tmp"));
    EXPECT_TRUE(zq_test::Exists(dest_ + ".cfg"));
    const long long kept = downloader.GetDownloadedSize() - 1;
    EXPECT_GT(kept, 0);

    // The second start keeps the queue and fetches only what is missing.
    const std::size_t first_request = server.RequestCount();
    server.SetHandler(ServeFile(content));
    EXPECT_EQ(downloader.StartDownload(), 0);
    EXPECT_EQ(BytesRequestedSince(server, first_request),
              static_cast<long long>(content->size()) - kept);
    ExpectDownloaded(*content);
}

// A transfer gathers its bytes before it writes them: those it holds when its
// connection is cut, or when Stop() comes, still reach the file and count, and
// the next request asks only for what follows them.
TEST_F(DownloadTest, BytesHeldWhenATransferEndsEarlyAreKept) {
    constexpr long long kSent = 50000;  // well below what a transfer gathers
    const auto content = zq_test::RandomContent(kMiB, 16);
    const std::string rest = "bytes=" + std::to_string(kSent) + "-" + std::to_string(kMiB - 1);
    {
        SCOPED_TRACE("connection cut");
        std::atomic<int> gets{0};
        HttpTestServer server([&](const HttpRequest& request) {
            HttpResponse response = FileResponse(request, content);
            if (request.method == "GET" && ++gets == 1) response.closeAfterBodyBytes = kSent;
            return response;
        });
        HttpDownloader downloader;
        Prepare(downloader, server.Url("/f"), 1, kMiB);
        EXPECT_EQ(downloader.StartDownload(), 0);
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 3u);
        EXPECT_EQ(requests[2].Header("Range"), rest);
        ExpectDownloaded(*content);
        std::filesystem::remove(dest_);
    }
    {
        SCOPED_TRACE("Stop() while the server pauses");
        HttpTestServer server([&](const HttpRequest& request) {
            HttpResponse response = FileResponse(request, content, true, {{"ETag", "\"v1\""}});
            response.pauseAfterBodyBytes = kSent;
            response.pauseMs = 4000;
            return response;
        });
        HttpDownloader downloader;
        Prepare(downloader, server.Url("/f"), 1, kMiB);
        g_progress.last = 0;
        EXPECT_EQ(StartStoppedWhen(
                      downloader, [&] { return server.BodyBytesSent() >= kSent; }, 300ms),
                  0);
        EXPECT_EQ(downloader.GetDownloadQueue().front().curPos, kSent);
        EXPECT_EQ(downloader.GetDownloadedSize() - 1, kSent);
        EXPECT_EQ(ReadFile(dest_ + ".tmp").substr(0, kSent), content->substr(0, kSent));

        server.SetHandler(ServeFile(content));
        const std::size_t first_request = server.RequestCount();
        g_progress.last = 0;
        EXPECT_EQ(downloader.StartDownload(), 0);
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), first_request + 2);
        EXPECT_EQ(requests[first_request + 1].Header("Range"), rest);
        ExpectDownloaded(*content);
    }
}

// The queue saved while transfers run claims no byte that a transfer still
// holds: a crash would lose it, and the next start would take what the ".tmp"
// file has there for the file's bytes.
TEST_F(DownloadTest, QueueSavedMidwayClaimsOnlyBytesInTheFile) {
    const auto content = zq_test::RandomContent(4 * kMiB, 17);
    HttpTestServer server(Throttled(content, 128 * 1024));
    HttpDownloader downloader;
    Prepare(downloader, server.Url("/f"), 4, 512 * 1024);
    int saves_checked = 0;  // with bytes claimed
    std::vector<std::string> wrong_claims;
    std::thread sampler([&] {
        std::string seen;
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (saves_checked < 3 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(20ms);
            const std::string queue = ReadFile(dest_ + ".cfg");
            if (queue == seen) continue;
            seen = queue;
            // Read after the queue: every byte it claims was written before it.
            const std::string file = ReadFile(dest_ + ".tmp");
            std::istringstream lines(queue.substr(queue.find("\nrecords ") + 1));
            std::string line;
            std::getline(lines, line);
            long long start = 0;
            long long claimed = 0;
            long long cur = 0;
            long long end = 0;
            while (lines >> cur >> end) {
                const auto from = static_cast<std::size_t>(start);
                const auto count = static_cast<std::size_t>(cur - start);
                if (file.compare(from, count, *content, from, count) != 0) {
                    wrong_claims.push_back(std::to_string(start) + ".." + std::to_string(cur));
                }
                claimed += cur - start;
                start = end;
            }
            if (claimed > 0) ++saves_checked;
        }
        downloader.Stop();
    });
    EXPECT_EQ(downloader.StartDownload(), 0);
    sampler.join();
    EXPECT_EQ(saves_checked, 3);
    EXPECT_TRUE(wrong_claims.empty()) << ::testing::PrintToString(wrong_claims);
}

TEST_F(DownloadTest, StopWhileTheLengthIsProbedEndsTheProbe) {
    const auto content = zq_test::RandomContent(300000, 13);
    // The HEAD request is taken and never answered: only Stop() ends it before
    // the low-speed abort, five times over.
    HttpTestServer server([&](const HttpRequest& request) {
        HttpResponse response = FileResponse(request, content);
        response.neverAnswer = request.method == "HEAD";
        return response;
    });
    HttpDownloader downloader;
    Prepare(downloader, server.Url("/f"), 4, 100000);
    EXPECT_EQ(StartStoppedWhen(downloader, [&] { return server.RequestCount() >= 1; }), -1);
    EXPECT_EQ(server.RequestCount(), 1u);
    EXPECT_FALSE(downloader.IsDownloading());
    EXPECT_TRUE(downloader.GetDownloadQueue().empty());
    EXPECT_FALSE(zq_test::Exists(dest_ + ".cfg"));
    EXPECT_FALSE(zq_test::Exists(dest_ + ".tmp"));

    server.SetHandler(ServeFile(content));
    EXPECT_EQ(downloader.StartDownload(), 0);
    ExpectDownloaded(*content);
}

TEST_F(DownloadTest, StopEndsTheWaitThatRetryAfterAsksFor) {
    const auto content = zq_test::RandomContent(300000, 15);
    HttpTestServer server([&](const HttpRequest& request) {
        if (request.method == "HEAD") return FileResponse(request, content);
        HttpResponse busy;
        busy.status = 503;
        busy.headers = {{"Retry-After", "60"}};
        return busy;
    });
    HttpDownloader downloader;
    Prepare(downloader, server.Url("/f"), 2, 100000);
    // Stopped once its pass has ended, while it waits.
    EXPECT_EQ(StartStoppedWhen(
                  downloader, [&] { return server.RequestCount() >= 3; }, 300ms),
              0);
    EXPECT_FALSE(downloader.IsTaskQueueAllFinished());
    EXPECT_TRUE(zq_test::Exists(dest_ + ".cfg"));
}

TEST_F(DownloadTest, CompleteQueueRunsNoPass) {
    const auto content = zq_test::RandomContent(300000, 4);
    HttpTestServer server(ServeFile(content));
    HttpDownloader downloader;
    Prepare(downloader, server.Url("/f"), 4, 100000);
    ASSERT_EQ(downloader.StartDownload(), 0);
    ExpectDownloaded(*content);
    const std::size_t requests = server.RequestCount();
    EXPECT_EQ(downloader.StartDownload(), 0);
    ASSERT_EQ(server.RequestCount(), requests + 1);
    EXPECT_EQ(server.Requests().back().method, "HEAD");
    ExpectDownloaded(*content);
}

TEST_F(DownloadTest, FailedRenameKeepsTheDownloadForTheNextStart) {
    const auto content = zq_test::RandomContent(300000, 14);
    HttpTestServer server(ServeFile(content));
    HttpDownloader downloader;
    Prepare(downloader, server.Url("/f"), 4, 100000);
    g_progress.folderWhenDone = dest_;
    EXPECT_EQ(downloader.StartDownload(), -1);
    EXPECT_FALSE(downloader.IsTaskQueueAllFinished());
    EXPECT_TRUE(std::filesystem::is_directory(dest_));
    EXPECT_EQ(ReadFile(dest_ + ".tmp"), *content);
    EXPECT_TRUE(zq_test::Exists(dest_ + ".cfg"));

    // Every byte is in the ".tmp" file: the next start sends only its probe.
    g_progress.folderWhenDone.clear();
    std::filesystem::remove(dest_);
    const std::size_t requests = server.RequestCount();
    EXPECT_EQ(downloader.StartDownload(), 0);
    EXPECT_EQ(server.RequestCount(), requests + 1);
    EXPECT_TRUE(downloader.IsTaskQueueAllFinished());
    ExpectDownloaded(*content);
}

TEST_F(DownloadTest, FaultsOfTheServerStillGiveTheRightFile) {
    struct Case {
        const char* name;
        // Scripts the answer to a range request seen for the `nth` time.
        std::function<void(HttpResponse&, int nth)> fault;
        bool rangeSupport = true;
    } cases[] = {
        {"server ignores Range", [](HttpResponse&, int) {}, false},
        {"connection closed halfway through a range",
         [](HttpResponse& r, int nth) {
             if (nth == 1) r.closeAfterBodyBytes = static_cast<long long>(r.sourceLength / 2);
         }},
        {"503 with Retry-After on the first try",
         [](HttpResponse& r, int nth) {
             if (nth == 1 && r.sourceOffset % (2 * 256 * 1024) == 0) {
                 r = HttpResponse{};
                 r.status = 503;
                 r.headers = {{"Retry-After", "1"}};
                 r.body = "busy";
             }
         }},
        {"a range answer longer than the range asked for",
         [](HttpResponse& r, int nth) {
             if (nth != 1 || r.status != 206) return;
             const std::size_t room = r.source->size() - r.sourceOffset - r.sourceLength;
             r.sourceLength += std::min<std::size_t>(4096, room);
             for (auto& [name, value] : r.headers) {
                 if (name != "Content-Range") continue;
                 value = "bytes " + std::to_string(r.sourceOffset) + "-" +
                         std::to_string(r.sourceOffset + r.sourceLength - 1) + "/" +
                         std::to_string(r.source->size());
             }
         }},
        {"a range body longer than its Content-Range",
         [](HttpResponse& r, int nth) {
             if (nth != 1 || r.status != 206) return;
             r.body = r.source->substr(r.sourceOffset, r.sourceLength) + "X";
             r.source.reset();
         }},
        {"the last range's body runs on past the file's end, with no Content-Length",
         [](HttpResponse& r, int) {
             if (r.status != 206 || r.sourceOffset + r.sourceLength != r.source->size()) return;
             r.body = r.source->substr(r.sourceOffset, r.sourceLength) + "X";
             r.source.reset();
             r.omitContentLength = true;
             r.closeConnection = true;
         }},
        {"a range stalls, the low-speed abort ends it, the next pass finishes",
         [](HttpResponse& r, int nth) {
             if (nth == 1 && r.sourceOffset == 256 * 1024) {
                 r.pauseAfterBodyBytes = 1000;
                 r.pauseMs = 8000;
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto content = zq_test::RandomContent(2 * kMiB + 333, 5);
        std::mutex mutex;
        std::map<std::string, int> seen;  // by the end of the range: retries of a record count up
        HttpTestServer server([&](const HttpRequest& request) {
            HttpResponse response =
                FileResponse(request, content, c.rangeSupport, {{"ETag", "\"v1\""}});
            if (request.method == "GET" && request.Header("Range")) {
                int nth = 0;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    const std::string range = *request.Header("Range");
                    nth = ++seen[range.substr(range.find('-'))];
                }
                c.fault(response, nth);
            }
            return response;
        });
        HttpDownloader downloader;
        Prepare(downloader, server.Url("/f"), 8, 256 * 1024);
        g_progress.last = 0;
        EXPECT_EQ(downloader.StartDownload(), 0);
        EXPECT_TRUE(downloader.IsTaskQueueAllFinished());
        ExpectDownloaded(*content);
        std::filesystem::remove(dest_);
    }
}

TEST_F(DownloadTest, ServerThatDiesEndsTheDownloadWithEverythingKept) {
    const auto content = zq_test::RandomContent(4 * kMiB, 6);
    HttpTestServer server(Throttled(content, 256 * 1024));
    HttpDownloader downloader;
    Prepare(downloader, server.Url("/f"), 4, 256 * 1024);
    std::thread killer([&] {
        zq_test::WaitFor([&] { return server.BodyBytesSent() > 512 * 1024; }, 30s);
        server.Stop();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(downloader.StartDownload(), 0);
    killer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    EXPECT_FALSE(downloader.IsTaskQueueAllFinished());
    EXPECT_FALSE(downloader.IsDownloading());
    EXPECT_TRUE(zq_test::Exists(dest_ + ".tmp"));
    EXPECT_TRUE(zq_test::Exists(dest_ + ".cfg"));
    EXPECT_FALSE(zq_test::Exists(dest_));
}

TEST_F(DownloadTest, RangesThatRedirectWithoutEndAreGivenUp) {
    const auto content = zq_test::RandomContent(1000, 12);
    HttpTestServer server([&](const HttpRequest& request) {
        if (request.method == "HEAD") return FileResponse(request, content);
        HttpResponse r;
        r.status = 302;
        r.headers = {{"Location", request.target}};
        return r;
    });
    HttpDownloader downloader;
    Prepare(downloader, server.Url("/f"), 1, 1000);
    EXPECT_EQ(downloader.StartDownload(), 0);
    // A bounded chain per transfer, not requests at full speed until the
    // low-speed abort ends each one.
    EXPECT_LT(server.RequestCount(), 500u);
    EXPECT_FALSE(downloader.IsTaskQueueAllFinished());
    EXPECT_TRUE(zq_test::Exists(dest_ + ".cfg"));
}

TEST_F(DownloadTest, RemoteFileChangedBetweenStartsStartsAfresh) {
    const auto first = zq_test::RandomContent(2 * kMiB, 7);
    const auto second = zq_test::RandomContent(2 * kMiB, 8);
    HttpTestServer server(Throttled(first, 256 * 1024, "\"v1\""));
    {
        HttpDownloader downloader;
        Prepare(downloader, server.Url("/f"), 4, 128 * 1024);
        g_progress.stopTarget = &downloader;
        g_progress.stopAfter = 512 * 1024;
        EXPECT_EQ(downloader.StartDownload(), 0);
        g_progress.stopTarget = nullptr;
        ASSERT_FALSE(downloader.IsTaskQueueAllFinished());
    }
    // Same length, another version: a new process must not splice the two.
    server.SetHandler(ServeFile(second, "\"v2\""));
    HttpDownloader downloader;
    Prepare(downloader, server.Url("/f"), 4, 128 * 1024);
    downloader.ReadDownloadQueueFromFile();
    EXPECT_GT(downloader.GetDownloadedSize(), 1);
    g_progress.last = 0;
    EXPECT_EQ(downloader.StartDownload(), 0);
    ExpectDownloaded(*second);
}

TEST_F(DownloadTest, QueueFileKeepsNoCredentialsAndStillResumes) {
    const auto content = zq_test::RandomContent(2 * kMiB, 11);
    HttpTestServer server(Throttled(content, 256 * 1024));
    const std::string url = "http://user:s3cret@127.0.0.1:" + std::to_string(server.port()) + "/f";
    {
        HttpDownloader downloader;
        Prepare(downloader, url, 4, 128 * 1024);
        g_progress.stopTarget = &downloader;
        g_progress.stopAfter = 512 * 1024;
        EXPECT_EQ(downloader.StartDownload(), 0);
        g_progress.stopTarget = nullptr;
    }
    const std::string queue_file = ReadFile(dest_ + ".cfg");
    EXPECT_EQ(queue_file.find("s3cret"), std::string::npos) << queue_file;
    EXPECT_NE(queue_file.find("url http://127.0.0.1:"), std::string::npos) << queue_file;

    server.SetHandler(ServeFile(content));
    HttpDownloader downloader;
    Prepare(downloader, url, 4, 128 * 1024);
    downloader.ReadDownloadQueueFromFile();
    EXPECT_GT(downloader.GetDownloadedSize(), 1);
    g_progress.last = 0;
    EXPECT_EQ(downloader.StartDownload(), 0);
    ExpectDownloaded(*content);
}

TEST_F(DownloadTest, DamagedOrForeignQueueFileChangesNothing) {
    const auto content = zq_test::RandomContent(300000, 9);
    HttpTestServer server(ServeFile(content));
    const std::string url = server.Url("/f");
    const std::string good_head = "zq_base download queue 1\nurl " + url +
                                  "\nlength 300000\netag \"v1\"\nlast-modified \nrecords 3\n";
    const std::string texts[] = {
        "",
        "garbage\n",
        good_head,                                                    // cut short
        good_head + "0 100000\n100000 200000\n200000 300000\n",       // no end line
        good_head + "0 100000\n100000 200000\n200000 299999\nend\n",  // does not reach the length
        good_head + "0 100000\n250000 200000\n200000 300000\nend\n",  // position out of range
        good_head + "0 100000\n100000 200000\n200000 30x000\nend\n",  // not a number
        "zq_base download queue 1\nurl http://127.0.0.1:1/other\nlength 300000\netag \n"
        "last-modified \nrecords 1\n0 300000\nend\n",  // another URL
        "zq_base download queue 1\nurl " + url +
            "\nlength 9999999999999999999\netag \nlast-modified \nrecords 1\n"
            "0 9999999999999999999\nend\n",  // beyond a long long
        "zq_base download queue 9\nurl " + url +
            "\nlength 300000\netag \nlast-modified \nrecords 1\n0 300000\nend\n",  // version
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        zq_test::WriteFile(dest_ + ".cfg", text);
        HttpDownloader downloader;
        Prepare(downloader, url, 4, 100000);
        EXPECT_TRUE(downloader.ReadDownloadQueueFromFile());
        EXPECT_TRUE(downloader.GetDownloadQueue().empty());
        EXPECT_EQ(downloader.GetDownloadedSize(), 1);
    }
    HttpDownloader downloader;
    Prepare(downloader, url, 4, 100000);
    downloader.ReadDownloadQueueFromFile();
    g_progress.last = 0;
    EXPECT_EQ(downloader.StartDownload(), 0);
    ExpectDownloaded(*content);
}

TEST_F(DownloadTest, KilledProcessIsResumedByANewOne) {
    const auto content = zq_test::RandomContent(6 * kMiB, 10);
    HttpTestServer server(Throttled(content, 128 * 1024));
    {
        zq_test::ChildProcess child(
            {ZQ_DOWNLOAD_CHILD, server.Url("/f"), dest_, "8", std::to_string(256 * 1024)});
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(zq_test::WaitFor([&] { return server.BodyBytesSent() > 2 * kMiB; }, 60s));
        // Let the child save its queue at least once more, then kill it.
        std::this_thread::sleep_for(1500ms);
        child.Kill();
    }
    ASSERT_TRUE(zq_test::Exists(dest_ + ".cfg"));
    server.SetHandler(ServeFile(content));
    const std::size_t first_request = server.RequestCount();
    HttpDownloader downloader;
    Prepare(downloader, server.Url("/f"), 8, 256 * 1024);
    downloader.ReadDownloadQueueFromFile();
    const long long resumed = downloader.GetDownloadedSize() - 1;
    EXPECT_GT(resumed, kMiB);
    g_progress.last = 0;
    EXPECT_EQ(downloader.StartDownload(), 0);
    ExpectDownloaded(*content);
    EXPECT_EQ(BytesRequestedSince(server, first_request),
              static_cast<long long>(content->size()) - resumed);
}

}  // namespace
