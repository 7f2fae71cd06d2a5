// The logger and the downloader under load at the same time, for a bounded
// time: eight threads log numbered entries while four downloads of sixteen
// workers each fetch file after file from a loopback server that injects
// random faults, and now and then the host pauses a download and starts it
// again. Afterwards every entry and every file is checked.
//
// ZQ_SOAK_SECONDS sets how long new work is started (default 10); the files
// still in flight then get kFinishGrace to complete. ZQ_SOAK_SEED fixes the
// seed of the faults and of the file sizes (printed at the start); with many
// threads drawing from it, a seed gives the same mix of faults, not the same
// order.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/zq_base/logger/logger.h"
#include "core/zq_base/network/httpdl.h"
#include "download_support.h"
#include "http_test_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using libzq::core::HttpDownloader;
using libzq::core::ZQLogger;
using zq_test::HttpRequest;
using zq_test::HttpResponse;

constexpr int kLogThreads = 8;
constexpr int kDownloads = 4;
constexpr int kWorkersPerDownload = 16;
constexpr int kDefaultSeconds = 10;
// Time the downloads still running at the deadline get to complete.
constexpr auto kFinishGrace = 90s;
// Faults one file may meet; after that the server answers it cleanly, so that
// every download completes.
constexpr int kFaultsPerFile = 60;
// Entries a logging thread writes before it yields for kLogPause: enough to
// fill the logger's buffer many times a second, little enough that a long run
// keeps its log file to about a megabyte a second.
constexpr int kLogBurst = 8;
constexpr auto kLogPause = 10ms;

unsigned long long NumberFromEnvironment(const char* name, unsigned long long fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    return *end == '\0' ? value : fallback;
}

// --- Log entries ---

std::uint64_t SplitMix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// The payload of entry `n` of thread `t`, made again when the log is read: its
// length varies, and now and then it is large enough to go past the buffer.
std::string Payload(int t, std::uint64_t n) {
    std::uint64_t state = (static_cast<std::uint64_t>(t) << 40) ^ n;
    const std::uint64_t first = SplitMix(state);
    const std::size_t length = n % 2003 == 2002 ? 20000 + first % 80000 : first % 160;
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string payload(length, ' ');
    for (std::size_t i = 0; i < length; i += 8) {
        std::uint64_t bits = SplitMix(state);
        for (std::size_t k = i; k < std::min(length, i + 8); ++k, bits >>= 8) {
            payload[k] = kAlphabet[bits % 36];
        }
    }
    return payload;
}

std::string Message(int t, std::uint64_t n) {
    return "soak " + std::to_string(t) + " " + std::to_string(n) + " " + Payload(t, n);
}

void WriteEntry(int t, std::uint64_t n) {
    const std::string payload = Payload(t, n);
    ZQLogger::Write("soak %d %" PRIu64 " %s", t, n, payload.c_str());
}

bool IsTimeStampLine(const std::string& line) {
    // " YYYY-MM-DD HH:MM:SS.mmm"
    static const char kShape[] = " dddd-dd-dd dd:dd:dd.ddd";
    if (line.size() != sizeof kShape - 1) return false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const bool digit = line[i] >= '0' && line[i] <= '9';
        if (kShape[i] == 'd' ? !digit : line[i] != kShape[i]) return false;
    }
    return true;
}

// An entry that did not fit the buffer is written at once, ahead of the older
// entries still buffered; so one thread's entries show in the file as two
// increasing sequences interleaved, the buffered ones and the direct ones.
// Greedy placement on the sequence with the largest last number below `n`
// finds such a split whenever one exists.
class TwoSequenceOrder {
public:
    bool Add(std::uint64_t n) {
        std::optional<std::uint64_t>* best = nullptr;
        for (auto& last : last_) {
            if (last && *last >= n) continue;
            if (best == nullptr || !*best || (last && *last > **best)) best = &last;
        }
        if (best == nullptr) return false;
        *best = n;
        return true;
    }

private:
    std::array<std::optional<std::uint64_t>, 2> last_;
};

struct LogCheck {
    std::vector<std::vector<std::uint8_t>> seen;  // [thread][entry]: times found
    std::vector<std::string> threadNumbers;       // the "<n>" each thread wrote with
    std::uint64_t entries = 0;
    bool footer = false;
};

// Reads the log run and checks each entry whole; stops at the first bad one.
void CheckLog(const std::string& path, const std::vector<std::uint64_t>& written, LogCheck& out) {
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::string line;
    std::string module;
    while (std::getline(in, line) && !line.empty()) {
        if (line.rfind("Module Name: ", 0) == 0) module = line.substr(13);
    }
    ASSERT_FALSE(module.empty()) << "no Module Name line in the header";

    out.seen.resize(kLogThreads);
    out.threadNumbers.resize(kLogThreads);
    for (int t = 0; t < kLogThreads; ++t) out.seen[t].assign(written[t], 0);
    std::vector<TwoSequenceOrder> order(kLogThreads);
    while (std::getline(in, line) && !line.empty()) {
        const std::uint64_t at = out.entries++;
        ASSERT_TRUE(IsTimeStampLine(line)) << "entry " << at << ": " << line.substr(0, 200);
        ASSERT_TRUE(std::getline(in, line)) << "entry " << at << " has no text";
        const std::size_t open = module.size();
        const std::size_t close = line.find(">:: ", open);
        ASSERT_TRUE(line.compare(0, open, module) == 0 && line.size() > open && line[open] == '<' &&
                    close != std::string::npos)
            << "entry " << at << ": " << line.substr(0, 200);
        const std::string number = line.substr(open + 1, close - open - 1);
        const std::string message = line.substr(close + 4);
        int t = -1;
        unsigned long long n = 0;
        ASSERT_EQ(std::sscanf(message.c_str(), "soak %d %llu ", &t, &n), 2)
            << "entry " << at << ": " << message.substr(0, 200);
        ASSERT_TRUE(t >= 0 && t < kLogThreads && n < written[t])
            << "entry " << at << ": " << message.substr(0, 200);
        ASSERT_EQ(message, Message(t, n)) << "entry " << at << " is not whole";
        ASSERT_EQ(++out.seen[t][n], 1) << "thread " << t << " entry " << n << " twice";
        ASSERT_TRUE(order[t].Add(n)) << "thread " << t << " entry " << n << " out of order";
        if (out.threadNumbers[t].empty()) out.threadNumbers[t] = number;
        ASSERT_EQ(out.threadNumbers[t], number) << "thread " << t << " entry " << n;
    }
    out.footer = std::getline(in, line) && line.rfind("End Time: ", 0) == 0;
}

// --- The faulty server ---

struct FaultCounts {
    std::atomic<int> closed{0};
    std::atomic<int> busy{0};
    std::atomic<int> stalled{0};
    std::atomic<int> paused{0};
    std::atomic<int> rangeIgnored{0};
};

// Files by path, each answered like a real server, with random faults drawn
// from one seeded generator until the file's fault budget is spent.
class FaultyFiles {
public:
    explicit FaultyFiles(std::uint64_t seed) : random_(seed) {}

    void Add(const std::string& path, std::shared_ptr<const std::string> content) {
        std::lock_guard<std::mutex> lock(mutex_);
        files_[path] = File{std::move(content), kFaultsPerFile};
    }
    void Remove(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        files_.erase(path);
    }

    HttpResponse Answer(const HttpRequest& request) {
        std::shared_ptr<const std::string> content;
        int roll = 1000;
        long long cut = 0;
        int ms = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto it = files_.find(request.target);
            if (it == files_.end()) return NotFound();
            content = it->second.content;
            // The length probe is left alone: a failed one only makes the
            // host start again, which tests nothing of the passes.
            if (request.method == "GET" && it->second.faultsLeft > 0) {
                roll = static_cast<int>(random_() % 1000);
                cut = static_cast<long long>(random_() % content->size());
                ms = static_cast<int>(random_() % 350) + 20;
                if (roll < 335) --it->second.faultsLeft;
            }
        }
        const zq_test::HeaderList validators = {{"ETag", "\"" + request.target + "\""}};
        if (roll < 325) {
            HttpResponse response = zq_test::FileResponse(request, content, true, validators);
            InjectFault(response, roll, cut, ms);
            return response;
        }
        if (roll < 335 && request.Header("Range")) {
            ++counts.rangeIgnored;
            return zq_test::FileResponse(request, content, false, validators);
        }
        return zq_test::FileResponse(request, content, true, validators);
    }

    FaultCounts counts;

private:
    struct File {
        std::shared_ptr<const std::string> content;
        int faultsLeft = 0;
    };

    static HttpResponse NotFound() {
        HttpResponse response;
        response.status = 404;
        response.body = "no such file";
        return response;
    }

    // Only faults the downloader recovers from by itself: a connection that
    // ends halfway, a busy server, stalls well below the low-speed abort.
    void InjectFault(HttpResponse& response, int roll, long long cut, int ms) {
        const long long length = static_cast<long long>(response.BodyLength());
        if (roll < 120) {
            ++counts.closed;
            response.closeAfterBodyBytes = length > 0 ? cut % length : 0;
        } else if (roll < 180) {
            ++counts.busy;
            response = HttpResponse{};
            response.status = 503;
            response.headers = {{"Retry-After", "1"}};
            response.body = "busy";
        } else if (roll < 260) {
            ++counts.stalled;
            response.stallMs = ms;
        } else {
            ++counts.paused;
            response.pauseAfterBodyBytes = length > 0 ? cut % length : 0;
            response.pauseMs = ms;
        }
    }

    std::mutex mutex_;
    std::mt19937_64 random_;
    std::map<std::string, File> files_;
};

// --- Downloads ---

// The progress callback has no user pointer and is shared by the four
// downloads: it can only check that a report stays within its total.
std::atomic<long long> g_progressReports{0};
std::atomic<bool> g_progressBeyondTotal{false};

void CheckProgress(long long done, long long total) {
    ++g_progressReports;
    if (done < 0 || done > total) g_progressBeyondTotal = true;
}

struct DownloadResult {
    int files = 0;         // files downloaded and checked
    int pauses = 0;        // first starts stopped by the host
    int restarts = 0;      // starts that ended before the file was complete
    int freshObjects = 0;  // restarts by a new downloader that read the queue file
    std::vector<std::string> failures;
};

std::unique_ptr<HttpDownloader> NewDownloader(const std::string& url, const std::string& dest,
                                              long long partial) {
    auto downloader = std::make_unique<HttpDownloader>();
    downloader->SetBasicInfo(url, "", std::wstring(dest.begin(), dest.end()), true);
    downloader->SetThreadCount(kWorkersPerDownload);
    downloader->SetPartialLen(partial);
    downloader->RegisterProgressCallBack(CheckProgress);
    return downloader;
}

// Where `got` first differs from `want`, and how many bytes differ, for the
// failure message.
std::string FirstDifference(const std::string& got, const std::string& want) {
    const auto mismatch = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
        differing += got[i] != want[i];
    }
    return std::to_string(got.size()) + " bytes of " + std::to_string(want.size()) +
           ", first difference at " + std::to_string(mismatch.first - got.begin()) + ", " +
           std::to_string(differing) + " bytes differ";
}

// Stops a downloader from another thread after `delay`, unless destroyed first:
// a host that pauses a download and later starts it again.
class StopLater {
public:
    StopLater(HttpDownloader& downloader, std::chrono::milliseconds delay)
        : thread_([this, &downloader, delay] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!wake_.wait_for(lock, delay, [this] { return cancelled_; })) downloader.Stop();
          }) {}
    ~StopLater() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            cancelled_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    StopLater(const StopLater&) = delete;
    StopLater& operator=(const StopLater&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool cancelled_ = false;
    std::thread thread_;  // last: it starts once the rest is made
};

// Fetches one file until it is complete or `giveUpAt` passes. A first start
// given a `pauseAfter` is stopped then; every other restart is made by a new
// downloader from the queue file, as a new process would. Returns a failure
// text, or empty.
std::string DownloadOne(const std::string& url, const std::string& dest, long long partial,
                        const std::string& content,
                        std::optional<std::chrono::milliseconds> pauseAfter,
                        Clock::time_point giveUpAt, DownloadResult& result) {
    auto downloader = NewDownloader(url, dest, partial);
    for (int attempt = 0;; ++attempt) {
        int status = 0;
        if (attempt == 0 && pauseAfter) {
            StopLater pause(*downloader, *pauseAfter);
            status = downloader->StartDownload();
        } else {
            status = downloader->StartDownload();
        }
        if (status == 0 && downloader->IsTaskQueueAllFinished()) break;
        if (Clock::now() > giveUpAt) {
            return url + ": incomplete after " + std::to_string(attempt + 1) + " starts";
        }
        // A failed length probe changes nothing: just ask again, a little later.
        if (status != 0) std::this_thread::sleep_for(100ms);
        ++result.restarts;
        if (attempt % 2 == 0) {
            ++result.freshObjects;
            downloader.reset();
            downloader = NewDownloader(url, dest, partial);
            downloader->ReadDownloadQueueFromFile();
        }
    }
    std::string failure;
    const std::string got = zq_test::ReadFile(dest);
    if (zq_test::Sha1Hex(got) != zq_test::Sha1Hex(content)) {
        failure += " bytes differ (" + FirstDifference(got, content) + ");";
    }
    if (zq_test::Exists(dest + ".tmp")) failure += " .tmp left;";
    if (zq_test::Exists(dest + ".cfg")) failure += " .cfg left;";
    const long long counted = downloader->GetDownloadedSize() - 1;
    if (counted != static_cast<long long>(content.size())) {
        failure += " counted " + std::to_string(counted) + " bytes;";
    }
    if (!failure.empty()) {
        failure = url + " (ranges of " + std::to_string(partial) + ", " +
                  std::to_string(result.restarts) + " restarts so far):" + failure;
    }
    return failure;
}

// Download `k`: file after file of a few MiB in small ranges, until the deadline.
void RunDownloads(int k, std::uint64_t seed, zq_test::HttpTestServer& server, FaultyFiles& files,
                  const std::string& folder, Clock::time_point deadline, DownloadResult& result) {
    std::mt19937_64 random(seed + static_cast<std::uint64_t>(k) + 1);
    for (int round = 0; Clock::now() < deadline; ++round) {
        const std::size_t size = 2 * 1024 * 1024 + random() % (3 * 1024 * 1024);
        const long long partial = 32 * 1024 + static_cast<long long>(random() % (64 * 1024));
        const auto content = zq_test::RandomContent(size, static_cast<unsigned>(random()));
        std::optional<std::chrono::milliseconds> pause;
        if (random() % 3 == 0) {
            pause = std::chrono::milliseconds(100 + random() % 1400);
            ++result.pauses;
        }
        const std::string name = "d" + std::to_string(k) + "-" + std::to_string(round) + ".bin";
        files.Add("/" + name, content);
        const std::string dest = folder + "/" + name;
        const std::string failure = DownloadOne(server.Url("/" + name), dest, partial, *content,
                                                pause, deadline + kFinishGrace, result);
        files.Remove("/" + name);
        if (!failure.empty()) {
            result.failures.push_back(failure);
            return;
        }
        std::filesystem::remove(dest);
        ++result.files;
    }
}

TEST(SoakTest, LoggingAndFaultyDownloadsAtOnce) {
    const auto seconds = NumberFromEnvironment("ZQ_SOAK_SECONDS", kDefaultSeconds);
    const std::uint64_t seed = NumberFromEnvironment("ZQ_SOAK_SEED", std::random_device()());
    std::printf("soak: %llu s, seed %" PRIu64 " (ZQ_SOAK_SEED=%" PRIu64 " to repeat)\n", seconds,
                seed, seed);
    std::fflush(stdout);
    SCOPED_TRACE("seed " + std::to_string(seed));

    zq_test::TempDir home;
    zq_test::ScopedEnv env_home("HOME", home.str());
    zq_test::ScopedEnv env_data("XDG_DATA_HOME", std::nullopt);
    std::string log_path = home / "soak.log";
    ASSERT_TRUE(ZQLogger::Init(log_path.data(), libzq::core::LOGGER_FLAG_MODULE |
                                                    libzq::core::LOGGER_FLAG_THREADID |
                                                    libzq::core::LOGGER_FLAG_TIME));

    const auto started = Clock::now();
    const auto deadline = started + std::chrono::seconds(seconds);
    std::atomic<bool> stop_logging{false};
    std::vector<std::uint64_t> written(kLogThreads, 0);
    std::vector<std::thread> loggers;
    for (int t = 0; t < kLogThreads; ++t) {
        loggers.emplace_back([t, &stop_logging, &written] {
            std::uint64_t n = 0;
            while (!stop_logging.load()) {
                for (int i = 0; i < kLogBurst; ++i) WriteEntry(t, n++);
                std::this_thread::sleep_for(kLogPause);
            }
            written[t] = n;
        });
    }

    FaultyFiles files(seed);
    zq_test::HttpTestServer server(
        [&files](const HttpRequest& request) { return files.Answer(request); });
    std::vector<DownloadResult> results(kDownloads);
    std::vector<std::thread> downloads;
    for (int k = 0; k < kDownloads; ++k) {
        downloads.emplace_back(
            [&, k] { RunDownloads(k, seed, server, files, home.str(), deadline, results[k]); });
    }
    for (std::thread& download : downloads) download.join();
    stop_logging = true;
    for (std::thread& logger : loggers) logger.join();
    ZQLogger::Dispose();
    server.Stop();
    const auto ran = std::chrono::duration<double>(Clock::now() - started).count();

    int files_done = 0;
    int pauses = 0;
    int restarts = 0;
    int fresh = 0;
    for (int k = 0; k < kDownloads; ++k) {
        SCOPED_TRACE("download " + std::to_string(k));
        for (const std::string& failure : results[k].failures) ADD_FAILURE() << failure;
        EXPECT_GT(results[k].files, 0);
        files_done += results[k].files;
        pauses += results[k].pauses;
        restarts += results[k].restarts;
        fresh += results[k].freshObjects;
    }
    EXPECT_FALSE(g_progressBeyondTotal.load());
    EXPECT_GT(g_progressReports.load(), 0);
    const FaultCounts& c = files.counts;
    // Enough requests were made in any run for each common fault to have come up.
    EXPECT_GT(c.closed.load(), 0);
    EXPECT_GT(c.busy.load(), 0);
    EXPECT_GT(c.stalled.load(), 0);

    LogCheck log;
    ASSERT_NO_FATAL_FAILURE(CheckLog(log_path, written, log));
    std::uint64_t expected = 0;
    for (int t = 0; t < kLogThreads; ++t) {
        expected += written[t];
        const auto missing = std::count(log.seen[t].begin(), log.seen[t].end(), 0);
        EXPECT_EQ(missing, 0) << "thread " << t << " lost entries";
    }
    EXPECT_EQ(log.entries, expected);
    EXPECT_TRUE(log.footer) << "no End Time line after the last entry";
    std::vector<std::string> numbers = log.threadNumbers;
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(std::unique(numbers.begin(), numbers.end()), numbers.end())
        << "two logging threads wrote with the same number";

    std::printf(
        "soak: %.1f s, %d files (%d paused by the host, %d restarts, %d by a new downloader), "
        "%" PRIu64
        " log entries (%ju bytes); faults: %d closed, %d busy, %d stalled, %d paused, "
        "%d range ignored\n",
        ran, files_done, pauses, restarts, fresh, expected,
        static_cast<std::uintmax_t>(std::filesystem::file_size(log_path)), c.closed.load(),
        c.busy.load(), c.stalled.load(), c.paused.load(), c.rangeIgnored.load());
}

}  // namespace
