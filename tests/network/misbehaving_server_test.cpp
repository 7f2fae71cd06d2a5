// Servers (and leftovers on disk) that get a download wrong. Whatever they do,
// a start ends with the destination holding exactly the remote file's bytes, or
// it tells the host the download is not complete, keeps its ".tmp" and ".cfg"
// files for a later start, and leaves no file at the destination.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/zq_base/network/httpdl.h"
#include "download_support.h"
#include "http_test_server.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using libzq::core::HttpDownloader;
using zq_test::FileResponse;
using zq_test::HttpRequest;
using zq_test::HttpResponse;
using Content = std::shared_ptr<const std::string>;

constexpr char kEtag[] = "\"v1\"";

// What a scripted server knows while it answers: the file it serves (a second
// version replaces the first after `switchAfterGets` GET requests), and when
// its first GET came.
class Script {
public:
    Script(Content first, Content second) : first_(std::move(first)), second_(std::move(second)) {}

    // Counts a GET; the serial of this one, from 1.
    int CountGet() { return ++gets_; }
    int gets() const { return gets_.load(); }
    Content first() const { return first_; }
    Content second() const { return second_; }
    // The version served once `gets` GET requests have come.
    bool SecondVersionAfter(int gets) const { return gets > kSwitchAfterGets; }
    Clock::time_point FirstGet(Clock::time_point now) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!firstGet_) firstGet_ = now;
        return *firstGet_;
    }

    static constexpr int kSwitchAfterGets = 3;

private:
    Content first_;
    Content second_;
    std::atomic<int> gets_{0};
    std::mutex mutex_;
    std::optional<Clock::time_point> firstGet_;
};

HttpResponse Served(const HttpRequest& request, const Content& content) {
    return FileResponse(request, content, true, {{"ETag", kEtag}});
}

// The answer's body replaced by `body`, framed by chunks or by the end of an
// HTTP/1.0 connection: no Content-Length says where it ends.
void WithUnframedBody(HttpResponse& response, std::string body, bool chunked) {
    response.body = std::move(body);
    response.source.reset();
    if (chunked) {
        response.chunked = true;
    } else {
        response.version = "1.0";
        response.omitContentLength = true;
        response.closeConnection = true;
    }
}

// A 206 whose body runs one byte past its Content-Range; the byte is not the
// file's next one, so that landing on the next record would show.
HttpResponse SurplusAfterRange(const HttpRequest& request, Script& script, bool chunked) {
    HttpResponse response = Served(request, script.first());
    if (response.status != 206) return response;
    const std::size_t end = response.sourceOffset + response.sourceLength;
    const char next = end < response.source->size() ? (*response.source)[end] : '\0';
    WithUnframedBody(response,
                     response.source->substr(response.sourceOffset, response.sourceLength) +
                         static_cast<char>(next ^ 0x5a),
                     chunked);
    return response;
}

// Range ignored: the whole body, `extra` bytes longer (or shorter) than the file.
HttpResponse WholeBodyOfLength(const HttpRequest& request, Script& script, long long extra,
                               bool chunked) {
    HttpResponse response = FileResponse(request, script.first(), false, {{"ETag", kEtag}});
    if (request.method == "HEAD") return response;
    std::string body = *script.first();
    if (extra >= 0) {
        body += std::string(static_cast<std::size_t>(extra), 'x');
    } else {
        body.resize(body.size() - static_cast<std::size_t>(-extra));
    }
    WithUnframedBody(response, std::move(body), chunked);
    return response;
}

// The file is replaced after a few GET requests: same length, another ETag.
HttpResponse ChangesMidway(const HttpRequest& request, Script& script, bool honoursIfRange) {
    const bool second =
        script.SecondVersionAfter(request.method == "GET" ? script.CountGet() : script.gets());
    const Content content = second ? script.second() : script.first();
    const zq_test::HeaderList etag = {{"ETag", second ? "\"v2\"" : kEtag}};
    HttpRequest asked = request;
    if (!honoursIfRange) {
        std::erase_if(asked.headers, [](const auto& field) { return field.first == "If-Range"; });
    }
    return FileResponse(asked, content, true, etag);
}

// A server that ignores Range and Accept-Encoding: the whole file, gzip-encoded.
HttpResponse GzipWholeBody(const HttpRequest& request, Script& script) {
    HttpResponse response = FileResponse(request, script.first(), false, {{"ETag", kEtag}});
    if (request.method == "HEAD") return response;
    response.headers.emplace_back("Content-Encoding", "gzip");
    // Any bytes will do: none of them may reach the file.
    response.body = "\x1f\x8b" + script.first()->substr(0, script.first()->size() / 3);
    response.source.reset();
    return response;
}

// The length is probed, every range request fails.
HttpResponse DeadForRanges(const HttpRequest& request, Script& script, bool stall) {
    HttpResponse response = Served(request, script.first());
    if (request.method == "HEAD") return response;
    if (stall) {
        response.neverAnswer = true;
    } else {
        response.closeAfterBodyBytes = 0;  // the connection ends before a byte
    }
    return response;
}

std::string HttpDate(std::time_t at) {
    char text[64];
    std::tm parts{};
    gmtime_r(&at, &parts);
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    return text;
}

constexpr auto kBusyFor = 3s;

// Busy for kBusyFor from the first GET on, asking to be left alone that long.
HttpResponse BusyAtFirst(const HttpRequest& request, Script& script, int status, bool asDate) {
    if (request.method == "HEAD") return Served(request, script.first());
    const Clock::time_point first = script.FirstGet(request.received);
    if (request.received - first >= kBusyFor) return Served(request, script.first());
    HttpResponse response;
    response.status = status;
    response.body = "busy";
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(kBusyFor).count();
    response.headers = {
        {"Retry-After", asDate ? HttpDate(std::time(nullptr) + seconds) : std::to_string(seconds)}};
    return response;
}

enum class Expect {
    kExactFile,       // the first version of the file
    kSecondVersion,   // the version the server switched to
    kNotComplete,     // a clear failure, resumable
    kRefusedUpFront,  // -1 before any request
};

struct Fixture {
    std::string destination;  // as given to SetBasicInfo
    std::string url;
    Content content;
};

// The ".cfg" of a queue whose records are all complete, for `content` at `url`.
void PlantCompleteQueue(const Fixture& f, long long partial) {
    const long long length = static_cast<long long>(f.content->size());
    std::string records;
    int count = 0;
    for (long long s = 0; s < length; s += partial, ++count) {
        const long long e = std::min(s + partial, length);
        records += std::to_string(e) + " " + std::to_string(e) + "\n";
    }
    zq_test::WriteFile(f.destination + ".cfg",
                       "zq_base download queue 1\nurl " + f.url + "\nlength " +
                           std::to_string(length) + "\netag " + kEtag +
                           "\nlast-modified \nrecords " + std::to_string(count) + "\n" + records +
                           "end\n");
}

struct Exchange {
    std::vector<HttpRequest> requests;
    Clock::duration elapsed;
    int workers;
};

std::vector<HttpRequest> Gets(const std::vector<HttpRequest>& requests) {
    std::vector<HttpRequest> gets;
    for (const HttpRequest& r : requests) {
        if (r.method == "GET") gets.push_back(r);
    }
    return gets;
}

// After the first busy answer: quiet for as long as asked (less the second a
// date is rounded to), and no more than two requests per worker meanwhile.
void ExpectRetryAfterHonoured(const Exchange& exchange) {
    const auto gets = Gets(exchange.requests);
    ASSERT_FALSE(gets.empty());
    const Clock::time_point first = gets.front().received;
    int during = 0;
    for (const HttpRequest& get : gets) {
        const auto at = get.received - first;
        EXPECT_FALSE(at > 1s && at < kBusyFor - 1s) << "a request during the asked wait";
        if (at < kBusyFor) ++during;
    }
    EXPECT_LE(during, 2 * exchange.workers + 2);
}

struct Row {
    const char* name;
    std::function<HttpResponse(const HttpRequest&, Script&)> answer;
    Expect expect;
    std::size_t size = 1024 * 1024 + 333;
    long long partial = 64 * 1024;
    int workers = 4;
    const char* destination = "out.bin";
    std::function<void(const Fixture&)> before = nullptr;
    std::function<void(const Exchange&)> check = nullptr;
};

const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        {"SurplusAfterRangeChunked",
         [](const HttpRequest& r, Script& s) { return SurplusAfterRange(r, s, true); },
         Expect::kExactFile},
        {"SurplusAfterRangeCloseDelimited",
         [](const HttpRequest& r, Script& s) { return SurplusAfterRange(r, s, false); },
         Expect::kExactFile},
        {"WholeBodyOfTheProbedLengthChunked",
         [](const HttpRequest& r, Script& s) { return WholeBodyOfLength(r, s, 0, true); },
         Expect::kExactFile},
        {"WholeBodyLongerChunked",
         [](const HttpRequest& r, Script& s) { return WholeBodyOfLength(r, s, 777, true); },
         Expect::kNotComplete},
        {"WholeBodyLongerCloseDelimited",
         [](const HttpRequest& r, Script& s) { return WholeBodyOfLength(r, s, 1, false); },
         Expect::kNotComplete},
        {"WholeBodyShorterChunked",
         [](const HttpRequest& r, Script& s) { return WholeBodyOfLength(r, s, -1, true); },
         Expect::kNotComplete},
        {"WholeBodyShorterCloseDelimited",
         [](const HttpRequest& r, Script& s) { return WholeBodyOfLength(r, s, -4096, false); },
         Expect::kNotComplete},
        {"EtagChangesMidway",
         [](const HttpRequest& r, Script& s) { return ChangesMidway(r, s, true); },
         Expect::kSecondVersion},
        {"EtagChangesMidwayIfRangeIgnored",
         [](const HttpRequest& r, Script& s) { return ChangesMidway(r, s, false); },
         Expect::kSecondVersion},
        {"GzipWholeBody", GzipWholeBody, Expect::kNotComplete},
        {"CompleteQueueWithoutTmp",
         [](const HttpRequest& r, Script& s) { return Served(r, s.first()); }, Expect::kExactFile,
         1024 * 1024 + 333, 64 * 1024, 4, "out.bin",
         [](const Fixture& f) { PlantCompleteQueue(f, 64 * 1024); }},
        {"CompleteQueueWithEmptyTmp",
         [](const HttpRequest& r, Script& s) { return Served(r, s.first()); }, Expect::kExactFile,
         1024 * 1024 + 333, 64 * 1024, 4, "out.bin",
         [](const Fixture& f) {
             PlantCompleteQueue(f, 64 * 1024);
             zq_test::WriteFile(f.destination + ".tmp", "");
         }},
        {"CompleteQueueWithShortTmp",
         [](const HttpRequest& r, Script& s) { return Served(r, s.first()); }, Expect::kExactFile,
         1024 * 1024 + 333, 64 * 1024, 4, "out.bin",
         [](const Fixture& f) {
             PlantCompleteQueue(f, 64 * 1024);
             zq_test::WriteFile(f.destination + ".tmp", std::string(100, 'z'));
         }},
        {"DestinationIsAFolder",
         [](const HttpRequest& r, Script& s) { return Served(r, s.first()); },
         Expect::kRefusedUpFront, 1024 * 1024 + 333, 64 * 1024, 4, "out.bin",
         [](const Fixture& f) { std::filesystem::create_directory(f.destination); }},
        {"DestinationEndsInASlash",
         [](const HttpRequest& r, Script& s) { return Served(r, s.first()); },
         Expect::kRefusedUpFront, 1024 * 1024 + 333, 64 * 1024, 4, "out/"},
        {"DeadForRangesManyRecordsPerWorker",
         [](const HttpRequest& r, Script& s) { return DeadForRanges(r, s, false); },
         Expect::kNotComplete, 128 * 4096, 4096, 1, "out.bin", nullptr,
         [](const Exchange& e) {
             EXPECT_LT(e.elapsed, 30s);
             // Six passes, each ended by its worker's first failure or two.
             EXPECT_LE(Gets(e.requests).size(), 12u);
         }},
        {"StallsForRangesManyRecordsPerWorker",
         [](const HttpRequest& r, Script& s) { return DeadForRanges(r, s, true); },
         Expect::kNotComplete, 128 * 4096, 4096, 1, "out.bin", nullptr,
         [](const Exchange& e) { EXPECT_LT(e.elapsed, 75s); }},
        {"RetryAfterSeconds",
         [](const HttpRequest& r, Script& s) { return BusyAtFirst(r, s, 503, false); },
         Expect::kExactFile, 1024 * 1024 + 333, 16 * 1024, 8, "out.bin", nullptr,
         ExpectRetryAfterHonoured},
        {"RetryAfterHttpDate",
         [](const HttpRequest& r, Script& s) { return BusyAtFirst(r, s, 429, true); },
         Expect::kExactFile, 1024 * 1024 + 333, 16 * 1024, 8, "out.bin", nullptr,
         ExpectRetryAfterHonoured},
    };
    return rows;
}

// Rows print as their names in the test's output.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class MisbehavingServerTest : public ::testing::TestWithParam<Row> {};

TEST_P(MisbehavingServerTest, ExactFileOrAClearFailure) {
    const Row& row = GetParam();
    zq_test::TempDir dir;
    Script script(zq_test::RandomContent(row.size, 21), zq_test::RandomContent(row.size, 22));
    zq_test::HttpTestServer server(
        [&](const HttpRequest& request) { return row.answer(request, script); });
    const Fixture fixture{dir / row.destination, server.Url("/file.bin"), script.first()};
    const std::string& dest = fixture.destination;
    if (row.before) row.before(fixture);

    HttpDownloader downloader;
    downloader.SetBasicInfo(fixture.url, "",
                            std::wstring(fixture.destination.begin(), fixture.destination.end()),
                            true);
    downloader.SetThreadCount(row.workers);
    downloader.SetPartialLen(row.partial);
    downloader.ReadDownloadQueueFromFile();
    const auto started = Clock::now();
    const int result = downloader.StartDownload();
    const Exchange exchange{server.Requests(), Clock::now() - started, row.workers};

    switch (row.expect) {
        case Expect::kExactFile:
        case Expect::kSecondVersion: {
            const Content& want =
                row.expect == Expect::kExactFile ? script.first() : script.second();
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(downloader.IsTaskQueueAllFinished());
            EXPECT_EQ(zq_test::Sha1Hex(zq_test::ReadFile(dest)), zq_test::Sha1Hex(*want));
            EXPECT_EQ(downloader.GetDownloadedSize(), static_cast<long long>(want->size()) + 1);
            EXPECT_FALSE(zq_test::Exists(dest + ".tmp"));
            EXPECT_FALSE(zq_test::Exists(dest + ".cfg"));
            break;
        }
        case Expect::kNotComplete:
            EXPECT_EQ(result, 0);
            EXPECT_FALSE(downloader.IsTaskQueueAllFinished());
            EXPECT_FALSE(zq_test::Exists(dest));
            EXPECT_TRUE(zq_test::Exists(dest + ".tmp"));
            EXPECT_TRUE(zq_test::Exists(dest + ".cfg"));
            break;
        case Expect::kRefusedUpFront:
            EXPECT_EQ(result, -1);
            EXPECT_EQ(server.RequestCount(), 0u);
            EXPECT_FALSE(std::filesystem::is_regular_file(dest));
            EXPECT_FALSE(zq_test::Exists(dest + ".tmp"));
            EXPECT_FALSE(zq_test::Exists(dest + ".cfg"));
            break;
    }
    if (row.check) row.check(exchange);
}

INSTANTIATE_TEST_SUITE_P(Table, MisbehavingServerTest, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
