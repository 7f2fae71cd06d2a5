#ifndef ZQ_TESTS_NETWORK_HTTP_TEST_SERVER_H
#define ZQ_TESTS_NETWORK_HTTP_TEST_SERVER_H

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zq_test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request as the server received it.
struct HttpRequest {
    std::string method;
    std::string target;
    HeaderList headers;
    int connection = 0;  // serial number of the connection it came on
    std::chrono::steady_clock::time_point received;

    // The first header of that name (case-insensitive), or nullopt.
    std::optional<std::string> Header(const std::string& name) const;
};

// What the server answers, as a test scripts it.
struct HttpResponse {
    int status = 200;
    HeaderList headers;
    // The body: `body`, or when `source` is set, `sourceLength` bytes of it
    // from `sourceOffset` (so large files are not copied per request).
    std::string body;
    std::shared_ptr<const std::string> source;
    std::size_t sourceOffset = 0;
    std::size_t sourceLength = 0;
    // Content-Length sent; by default the body's length. A HEAD answer sends
    // the header without a body.
    std::optional<long long> contentLength;
    bool omitContentLength = false;
    // The body in chunks (Transfer-Encoding: chunked), without a Content-Length.
    bool chunked = false;
    std::string version = "1.1";         // of the status line: "1.0" for an HTTP/1.0 server
    int stallMs = 0;                     // wait before answering
    bool neverAnswer = false;            // keep the connection open, answer nothing
    long long closeAfterBodyBytes = -1;  // close the connection after this many body bytes
    long long pauseAfterBodyBytes = -1;  // stop sending for pauseMs after this many body bytes
    int pauseMs = 0;
    long long bytesPerSecond = 0;  // 0: as fast as the socket takes it
    bool closeConnection = false;  // close after this answer

    std::size_t BodyLength() const { return source ? sourceLength : body.size(); }
    const char* BodyData() const { return source ? source->data() + sourceOffset : body.data(); }
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

// A file answered the way a real server does: 206 with Content-Range for a
// satisfiable "Range: bytes=A-B" (or A-), 416 for an unsatisfiable one, 200
// with the whole file otherwise or when `rangeSupport` is false. An If-Range
// that is neither the ETag nor the Last-Modified of `extraHeaders` asks for
// another version: it gets the whole file.
HttpResponse FileResponse(const HttpRequest& request, std::shared_ptr<const std::string> content,
                          bool rangeSupport = true, HeaderList extraHeaders = {});

// A scripted HTTP/1.1 server on 127.0.0.1 with a port of the kernel's choice,
// one thread per connection, persistent connections. It records every request.
class HttpTestServer {
public:
    explicit HttpTestServer(HttpHandler handler);
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    // Closes the listening socket and every connection, and waits for their
    // threads. Afterwards connections to the port are refused.
    void Stop();
    void SetHandler(HttpHandler handler);

    int port() const { return port_; }
    std::string Url(const std::string& path) const;
    std::vector<HttpRequest> Requests() const;
    std::size_t RequestCount() const;
    // Body bytes sent so far, over all connections.
    long long BodyBytesSent() const { return bodyBytesSent_.load(); }

private:
    struct Connection {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void AcceptLoop();
    void Serve(Connection& connection, int serial);
    bool Answer(int fd, const HttpRequest& request, const HttpResponse& response);
    bool SendAll(int fd, const char* data, std::size_t length);
    bool SleepUnlessStopping(int ms);
    void ReapFinished(bool all);

    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<long long> bodyBytesSent_{0};
    std::thread acceptThread_;
    mutable std::mutex mutex_;  // handler_, requests_, connections_
    HttpHandler handler_;
    std::vector<HttpRequest> requests_;
    std::list<Connection> connections_;
    int nextSerial_ = 0;
};

}  // namespace zq_test

#endif  // ZQ_TESTS_NETWORK_HTTP_TEST_SERVER_H
