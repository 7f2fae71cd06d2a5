#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "core/zq_base/network/curl_support.h"
#include "core/zq_base/network/httpdl.h"
#include "http_test_server.h"
#include "support/programs.h"
#include "support/temp_dir.h"

// Handed to posix_spawnp so that the openssl child runs with the environment of the test process.
extern char** environ;

namespace {

using libzq::core::DownloadUserData_t;
using libzq::core::GetEtag;
using libzq::core::HttpDownloader;
using libzq::core::HttpHeadBuffer;
using zq_test::HttpRequest;
using zq_test::HttpResponse;
using zq_test::HttpTestServer;

constexpr char kUserAgent[] =
    "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/51.0.2704.103 Safari/537.36";

// Announces a length without supplying a body. That is enough for a HEAD answer, and it lets a
// test claim gigabytes without allocating them.
HttpResponse WithLength(long long length) {
    HttpResponse response;
    response.contentLength = length;
    return response;
}

// The stored range, read through the one member that reports it.
long long StoredRange(HttpDownloader& downloader) {
    return downloader.GetContentLengthFromHttpHeader("");
}

TEST(ProbeTest, LengthOfA200AnswerAndWhatTheServerSaw) {
    HttpTestServer server([](const HttpRequest&) { return WithLength(12345); });
    HttpDownloader downloader;
    // The extra header is set here but the URL is passed again to the probe below; the test
    // expects this header on the HEAD request too, not just on a download.
    downloader.SetBasicInfo(server.Url("/file"), "X-Probe-Token: abc", L"/unused", true);
    EXPECT_EQ(downloader.GetContentLengthFromURL(server.Url("/file")), 12345);
    EXPECT_EQ(StoredRange(downloader), 12345);

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "HEAD");
    EXPECT_EQ(requests[0].target, "/file");
    EXPECT_EQ(requests[0].Header("User-Agent").value_or(""), kUserAgent);
    EXPECT_EQ(requests[0].Header("X-Probe-Token").value_or(""), "abc");
}

// Only a 200 with a length above zero counts. The 206 case carries a usable Content-Length of 10
// and is still turned down.
TEST(ProbeTest, AnswersThatGiveNoLength) {
    struct Case {
        const char* name;
        HttpResponse response;
    } cases[] = {
        {"200 without Content-Length",
         [] {
             HttpResponse r;
             r.omitContentLength = true;
             r.closeConnection = true;
             return r;
         }()},
        {"200 with length 0", WithLength(0)},
        {"404",
         [] {
             HttpResponse r = WithLength(10);
             r.status = 404;
             return r;
         }()},
        {"206",
         [] {
             HttpResponse r = WithLength(10);
             r.status = 206;
             r.headers = {{"Content-Range", "bytes 0-9/10"}};
             return r;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpTestServer server([&](const HttpRequest&) { return c.response; });
        // A new downloader for each case, so the 0 expected below cannot be hidden by a range from
        // the case before.
        HttpDownloader downloader;
        ASSERT_EQ(downloader.GetContentLengthFromURL(server.Url("/ok")), -1);
        EXPECT_EQ(StoredRange(downloader), 0);
    }
}

// One success followed by two kinds of failure, a 404 and a refused connection: the range must
// read 777 after both.
TEST(ProbeTest, FailedProbeKeepsTheEarlierRange) {
    bool missing = false;
    HttpTestServer server([&](const HttpRequest&) {
        HttpResponse r = WithLength(777);
        if (missing) r.status = 404;
        return r;
    });
    HttpDownloader downloader;
    ASSERT_EQ(downloader.GetContentLengthFromURL(server.Url("/a")), 777);
    missing = true;
    EXPECT_EQ(downloader.GetContentLengthFromURL(server.Url("/a")), -1);
    EXPECT_EQ(StoredRange(downloader), 777);
    // Nothing listens here any more: a connection failure is -1 as well.
    const std::string gone = server.Url("/a");
    server.Stop();
    EXPECT_EQ(downloader.GetContentLengthFromURL(gone), -1);
    EXPECT_EQ(StoredRange(downloader), 777);
}

TEST(ProbeTest, RedirectIsFollowedAndBothHeaderBlocksAreKept) {
    // Filled in only once the server runs, because the redirect needs the port the kernel chose.
    // The handler reads it by reference when a request arrives.
    std::string target;
    HttpTestServer server([&](const HttpRequest& request) {
        if (request.target == "/old") {
            HttpResponse r;
            r.status = 302;
            r.headers = {{"Location", target}};
            return r;
        }
        return WithLength(4242);
    });
    target = server.Url("/new");
    auto buffer = std::make_unique<HttpHeadBuffer>();
    // Called below the downloader class so that the test can look into the header buffer itself.
    EXPECT_EQ(libzq::core::net::ProbeContentLength(server.Url("/old"), nullptr, *buffer), 4242);
    const std::string text(buffer->data, buffer->dataLen);
    // Position 0 shows that the redirect's block was kept at the front; the blank line followed by
    // the 200 status shows that the final block was appended rather than written over it.
    EXPECT_EQ(text.find("HTTP/1.1 302"), 0u) << text;
    EXPECT_NE(text.find("\r\n\r\nHTTP/1.1 200"), std::string::npos) << text;
    EXPECT_NE(text.find("Content-Length: 4242"), std::string::npos) << text;
    // The terminator lies just past the counted bytes, so dataLen does not include it.
    EXPECT_EQ(buffer->data[buffer->dataLen], '\0');
}

// A redirect chain that would only end after hundreds of hops is given up
// early: without a bound, an address that redirects to itself is asked at
// full speed until the low-speed abort, and reads as a time-out (-2).
TEST(ProbeTest, EndlessRedirectChainIsGivenUp) {
    HttpTestServer server([&](const HttpRequest& request) {
        // Skips the slash: "/17" gives 17 and is redirected to "/18". Following the whole chain
        // would take 501 requests, "/0" to "/500", and return 10 instead of -1.
        const int hop = std::atoi(request.target.c_str() + 1);
        if (hop >= 500) return WithLength(10);
        HttpResponse r;
        r.status = 302;
        r.headers = {{"Location", "/" + std::to_string(hop + 1)}};
        return r;
    });
    HttpDownloader downloader;
    EXPECT_EQ(downloader.GetContentLengthFromURL(server.Url("/0")), -1);
    // Counts every request the call caused, so repeating a bounded chain several times would also
    // show here.
    EXPECT_LE(server.RequestCount(), 100u);
}

// A listening socket on loopback that only counts who connects to it.
class ConnectionCounter {
public:
    ConnectionCounter() {
        // Non-blocking, so that Accepted() stops with an error from accept() once no connection is
        // waiting, instead of hanging.
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // The port is still 0 here, which lets the kernel choose one; getsockname() reads it back.
        // After listen() the kernel completes connections by itself, so a client is counted even
        // though nobody is accepting while it connects.
        bind(fd_, reinterpret_cast<sockaddr*>(&address), size);
        listen(fd_, 8);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    ~ConnectionCounter() { close(fd_); }
    int port() const { return port_; }
    // Drains the queue, closing each peer, so a second call would count only connections made
    // since the first.
    int Accepted() {
        int count = 0;
        for (int peer; (peer = accept(fd_, nullptr, nullptr)) >= 0; ++count) close(peer);
        return count;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(ProbeTest, RedirectToAnotherProtocolIsNotFollowed) {
    ConnectionCounter ftp;
    HttpTestServer server([&](const HttpRequest&) {
        HttpResponse r;
        r.status = 302;
        r.headers = {{"Location", "ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/f"}};
        return r;
    });
    HttpDownloader downloader;
    EXPECT_EQ(downloader.GetContentLengthFromURL(server.Url("/f")), -1);
    // The -1 alone proves little, since a failed FTP attempt would give it as well. No connection
    // at all shows that the redirect was not tried.
    EXPECT_EQ(ftp.Accepted(), 0);
}

TEST(ProbeTest, LengthAboveFourGiBComesBackWhole) {
    // 5368709123 bytes. Cut to 32 bits it would read 1073741827, so a narrow type anywhere on the
    // way shows up in the result.
    const long long length = (5LL << 30) + 3;
    HttpTestServer server([&](const HttpRequest&) { return WithLength(length); });
    HttpDownloader downloader;
    EXPECT_EQ(downloader.GetContentLengthFromURL(server.Url("/big")), length);
    EXPECT_EQ(StoredRange(downloader), length);
}

TEST(ProbeTest, HeaderTextBeyondTheBufferIsCut) {
    HttpTestServer server([](const HttpRequest&) {
        HttpResponse r = WithLength(99);
        // Over 150000 bytes of padding, more than the buffer holds. The cut must affect only the
        // stored text: the transfer still has to succeed and report 99.
        for (int i = 0; i < 150; ++i) {
            r.headers.emplace_back("X-Pad-" + std::to_string(i), std::string(1000, 'p'));
        }
        return r;
    });
    auto buffer = std::make_unique<HttpHeadBuffer>();
    EXPECT_EQ(libzq::core::net::ProbeContentLength(server.Url("/pad"), nullptr, *buffer), 99);
    EXPECT_EQ(buffer->dataLen, HttpHeadBuffer::kCapacity);
    HttpDownloader downloader;
    EXPECT_EQ(downloader.GetContentLengthFromURL(server.Url("/pad")), 99);
}

TEST(ProbeTest, OneStallThenSuccess) {
    // The silence is tied to the first connection, so the retry gets its answer only by opening
    // another one.
    HttpTestServer server([](const HttpRequest& request) {
        HttpResponse r = WithLength(5000);
        // The first request is accepted and never answered.
        r.neverAnswer = request.connection == 1;
        return r;
    });
    HttpDownloader downloader;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(downloader.GetContentLengthFromURL(server.Url("/slow")), 5000);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    // A little under the abort time of about 5 s: shows that the first request was really waited
    // for.
    EXPECT_GE(elapsed, std::chrono::seconds(4));
    EXPECT_EQ(server.RequestCount(), 2u);
}

// A free loopback port: the kernel picks one, and it is released for the caller.
int FreePort() {
    // Nothing reserves the port after close(), so the caller should put it to use soon.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// Used to poll for a server that is starting: on loopback, connect() fails at once while nobody
// listens.
bool Accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

TEST(ProbeTest, SelfSignedCertificateIsRefused) {
    ZQ_SKIP_WITHOUT_PROGRAM("openssl");
    zq_test::TempDir dir;
    const std::string make_cert =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " +
        (dir / "key.pem") + " -out " + (dir / "cert.pem") + " 2>/dev/null";
    ASSERT_EQ(std::system(make_cert.c_str()), 0);
    const int port = FreePort();
    const std::string accept = "127.0.0.1:" + std::to_string(port);
    const std::string cert = dir / "cert.pem";
    const std::string key = dir / "key.pem";
    const std::string log = dir / "s_server.log";
    const char* argv[] = {"openssl", "s_server",   "-www", "-accept",   accept.c_str(),
                          "-cert",   cert.c_str(), "-key", key.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawnp(&pid, "openssl", &actions, nullptr, const_cast<char**>(argv), environ),
              0);
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 100 && !Accepts(port); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    HttpDownloader downloader;
    EXPECT_EQ(downloader.GetContentLengthFromURL("https://127.0.0.1:" + std::to_string(port) + "/"),
              -1);
    // The server saw the handshake end on the client's verdict on its certificate.
    bool refused = false;
    for (int i = 0; i < 100 && !refused; ++i) {
        refused = zq_test::ReadFile(log).find("unknown ca") != std::string::npos;
        if (!refused) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    EXPECT_TRUE(refused) << zq_test::ReadFile(log);
}

TEST(TransferHandleTest, SendsTheFixedRequestSettings) {
    const auto content = std::make_shared<const std::string>("hello, range");
    HttpTestServer server(
        [&](const HttpRequest& request) { return zq_test::FileResponse(request, content); });
    zq_test::TempDir dir;
    for (const std::string header : {"X-Extra: 7", ""}) {
        SCOPED_TRACE("header '" + header + "'");
        HttpDownloader downloader;
        downloader.SetBasicInfo(server.Url("/f"), header, L"/unused", true);
        CURL* handle = downloader.CurlDowonloadInit();
        ASSERT_NE(handle, nullptr);
        FILE* stream = std::fopen((dir / "out").c_str(), "wb");
        long long counter[2] = {0, 12};
        DownloadUserData_t record{0, 12, 0, stream, counter, nullptr, nullptr};
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &record);
        EXPECT_EQ(curl_easy_perform(handle), CURLE_OK);
        downloader.CurlDowonloadFree(handle);
        std::fclose(stream);
        EXPECT_EQ(zq_test::ReadFile(dir / "out"), *content);
        EXPECT_EQ(counter[0], 12);

        const HttpRequest request = server.Requests().back();
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.Header("User-Agent").value_or(""), kUserAgent);
        // A range of an encoded body would be no range of the file.
        EXPECT_EQ(request.Header("Accept-Encoding").value_or(""), "identity");
        EXPECT_EQ(request.Header("X-Extra").has_value(), !header.empty());
    }
}

TEST(GetEtagTest, SampleHeaders) {
    // A null `etag` marks a case that must fail. The name has to match in case and follow a line
    // break, so a header at the very start of the text or "X-ETag" is passed over. The value is
    // the next quoted text, which drops a W/ prefix and may even lie on the following line.
    struct Case {
        const char* text;
        int result;
        const char* etag;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nETag: \"abc\"\r\n\r\n", 0, "abc"},
        {"HTTP/1.1 200 OK\r\nETag: W/\"x1\"\r\n\r\n", 0, "x1"},
        {"ETag: \"abc\"\r\n", -1, nullptr},
        {"HTTP/1.1 200 OK\r\netag: \"abc\"\r\n", -1, nullptr},
        {"HTTP/1.1 200 OK\r\nETag: abc\r\n\r\n", -1, nullptr},
        {"HTTP/1.1 200 OK\r\nETag: \"abc\r\n", -1, nullptr},
        {"HTTP/1.1 200 OK\r\nX-ETag: \"no\"\r\nETag: \"yes\"\r\n", 0, "yes"},
        {"HTTP/1.1 200 OK\r\nETag:\r\nX: \"next line\"\r\n", 0, "next line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char etag[128];
        // Filled with a visible character, so that an output left untouched can be told from one
        // set to an empty string.
        std::memset(etag, '#', sizeof etag);
        EXPECT_EQ(GetEtag(c.text, etag), c.result);
        if (c.etag != nullptr) {
            EXPECT_STREQ(etag, c.etag);
        } else {
            EXPECT_EQ(etag[0], '#');
        }
    }
}

TEST(GetContentLengthFromHttpHeaderTest, SampleHeaders) {
    // `left` is what must remain of `stored`. A well-formed range line goes together with its line
    // break, and in the last case with the blank line after it too. One with letters for numbers,
    // one with a space after the colon, and the second case's, which ends without a line break,
    // stay as they are.
    struct Case {
        std::string stored;
        std::string left;
    } cases[] = {
        {"Cookie: ab=123\r\nRange:bytes=5-9\r\n", "Cookie: ab=123\r\n"},
        {"Cookie: ab=12\r\nRange:bytes=5-9", "Cookie: ab=12\r\nRange:bytes=5-9"},
        {"Accept: text/plain\r\nX-Id: 12\r\nRange:bytes=0-99\r\nX-Two: 2",
         "Accept: text/plain\r\nX-Id: 12\r\nX-Two: 2"},
        {"Accept: text/plain\r\nRange:bytes=abc", "Accept: text/plain\r\nRange:bytes=abc"},
        {"Accept: text/plain\r\nRange: bytes=1-2\r\n",
         "Accept: text/plain\r\nRange: bytes=1-2\r\n"},
        {"Accept: text/plain\r\nRange:bytes=-\r\n\r\nX: 1", "Accept: text/plain\r\nX: 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        HttpDownloader downloader;
        downloader.SetBasicInfo("http://127.0.0.1/", c.stored, L"/unused", true);
        // Nothing was probed, so 0 comes back whether or not a line was removed; the effect shows
        // in the stored header read next.
        EXPECT_EQ(downloader.GetContentLengthFromHttpHeader(downloader.GetAddtionHttpHeader()), 0);
        EXPECT_EQ(downloader.GetAddtionHttpHeader(), c.left);
    }
}

TEST(GetContentLengthFromHttpHeaderTest, ReportsTheProbedRange) {
    HttpTestServer server([](const HttpRequest&) { return WithLength(640); });
    HttpDownloader downloader;
    ASSERT_EQ(downloader.GetContentLengthFromURL(server.Url("/r")), 640);
    EXPECT_EQ(downloader.GetContentLengthFromHttpHeader("Accept: */*"), 640);
    // A malformed range line returns 0 at once, whatever range is stored.
    downloader.SetBasicInfo(server.Url("/r"), "Accept: text/plain\r\nRange:bytes=x", L"/u", true);
    EXPECT_EQ(downloader.GetContentLengthFromHttpHeader(downloader.GetAddtionHttpHeader()), 0);
    // The 0 above was only that call's result: the probed range is still there.
    EXPECT_EQ(StoredRange(downloader), 640);
}

TEST(CallbackGetHeadTest, StoresUpToTheCapacity) {
    auto buffer = std::make_unique<HttpHeadBuffer>();
    std::memset(buffer.get(), 0, sizeof *buffer);
    std::string chunk(60000, 'h');
    EXPECT_EQ(libzq::core::callback_get_head(chunk.data(), 1, chunk.size(), buffer.get()), 60000u);
    // Two-byte units: 30000 of them are 60000 bytes, and the return value must be in bytes.
    // Together with the first call 120000 bytes are offered, of which the buffer keeps only its
    // capacity.
    EXPECT_EQ(libzq::core::callback_get_head(chunk.data(), 2, 30000, buffer.get()), 60000u);
    EXPECT_EQ(buffer->dataLen, HttpHeadBuffer::kCapacity);
    // Even with a full buffer the callback must claim all it was given, because libcurl takes a
    // smaller return value as an error and aborts the transfer.
    EXPECT_EQ(libzq::core::callback_get_head(chunk.data(), 1, 10, buffer.get()), 10u);
    EXPECT_EQ(buffer->dataLen, HttpHeadBuffer::kCapacity);
}

}  // namespace
