/*
 * Answers HTTP requests on a loopback socket with whatever a handler scripts, including stalls,
 * pauses, throttled bodies and early closes. An accept thread gives each connection its own
 * thread, which cuts request heads out of the byte stream, records them, calls the handler and
 * writes the answer. The mutex guards the handler, the request log and the connection list, while
 * an atomic flag tells all threads to end. Every wait is cut into short steps so that this flag is
 * noticed soon. File descriptors of connections are closed after their threads are joined, never
 * by the threads themselves.
 */
#include "http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace zq_test {
namespace {

// The longest a single poll waits, and so roughly how late a thread blocked on a quiet socket
// notices stopping_.
constexpr int kPollMs = 50;

const char* ReasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 404:
            return "Not Found";
        case 416:
            return "Range Not Satisfiable";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Expects the head without its closing blank line, so the last header line has no CRLF and ends at
// the end of the string. Lines without a colon are skipped. Names keep their case, since lookups
// ignore it, and repeated headers all stay in order.
HttpRequest ParseRequestHead(const std::string& head) {
    HttpRequest request;
    std::size_t line_end = head.find("\r\n");
    const std::string request_line = head.substr(0, line_end);
    const auto first_space = request_line.find(' ');
    const auto second_space = request_line.find(' ', first_space + 1);
    request.method = request_line.substr(0, first_space);
    request.target = request_line.substr(first_space + 1, second_space - first_space - 1);
    std::size_t at = line_end + 2;
    while (at < head.size()) {
        line_end = head.find("\r\n", at);
        if (line_end == std::string::npos) line_end = head.size();
        const std::string line = head.substr(at, line_end - at);
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            request.headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
        }
        at = line_end + 2;
    }
    return request;
}

// Parses "bytes=A-B" or "bytes=A-" against a file of `size` bytes.
bool ParseRange(const std::string& value, long long size, long long& first, long long& last) {
    // False means the header is not understood, and FileResponse then sends the whole file. That
    // covers suffix ranges such as "bytes=-500" and lists such as "bytes=0-9,20-29", where parsing
    // stops at the comma.
    if (value.rfind("bytes=", 0) != 0) return false;
    const std::string spec = value.substr(6);
    const auto dash = spec.find('-');
    if (dash == std::string::npos || dash == 0) return false;
    char* end = nullptr;
    first = std::strtoll(spec.c_str(), &end, 10);
    if (end != spec.c_str() + dash) return false;
    if (dash + 1 == spec.size()) {
        last = size - 1;
    } else {
        last = std::strtoll(spec.c_str() + dash + 1, &end, 10);
        if (*end != '\0') return false;
    }
    // An end past the file is cut back: with size 1000, "bytes=900-2000" gives 900 to 999. The
    // start is left as it is, so the caller can tell an unsatisfiable range.
    if (last >= size) last = size - 1;
    return true;
}

std::optional<std::string> FieldOf(const HeaderList& headers, const std::string& name) {
    for (const auto& [key, value] : headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    }
    return std::nullopt;
}

// If-Range names the version `headers` describe.
bool IfRangeMatches(const std::string& ifRange, const HeaderList& headers) {
    // The comparison is exact, quotes of an ETag included. A header that is absent yields nullopt,
    // which equals no string, so it never matches.
    return ifRange == FieldOf(headers, "ETag") || ifRange == FieldOf(headers, "Last-Modified");
}

// The chunk size line is hexadecimal: 8192 bytes give "2000" and CRLF.
std::string ChunkHead(std::size_t length) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "%zx\r\n", length);
    return hex;
}

}  // namespace

std::optional<std::string> HttpRequest::Header(const std::string& name) const {
    return FieldOf(headers, name);
}

HttpResponse FileResponse(const HttpRequest& request, std::shared_ptr<const std::string> content,
                          bool rangeSupport, HeaderList extraHeaders) {
    HttpResponse response;
    response.headers = std::move(extraHeaders);
    // Taken before content is moved into the response, after which the pointer is empty.
    const long long size = static_cast<long long>(content->size());
    response.source = std::move(content);
    response.sourceLength = static_cast<std::size_t>(size);
    if (rangeSupport) response.headers.emplace_back("Accept-Ranges", "bytes");
    const auto range = request.Header("Range");
    if (!rangeSupport || !range) return response;
    const auto if_range = request.Header("If-Range");
    // Compares against response.headers, so extraHeaders must already have been moved there.
    if (if_range && !IfRangeMatches(*if_range, response.headers)) return response;
    long long first = 0;
    long long last = 0;
    if (!ParseRange(*range, size, first, last)) return response;
    // With size 1000, "bytes=1000-" parses to 1000 and 999 and lands here. An empty file has no
    // satisfiable range at all.
    if (first >= size || last < first) {
        response.status = 416;
        // Without a source, BodyLength falls back to the empty body, so the answer carries
        // Content-Length 0.
        response.source.reset();
        response.sourceLength = 0;
        response.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        return response;
    }
    response.status = 206;
    response.sourceOffset = static_cast<std::size_t>(first);
    // Both ends are inclusive: 900 to 999 is 100 bytes.
    response.sourceLength = static_cast<std::size_t>(last - first + 1);
    response.headers.emplace_back(
        "Content-Range",
        "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
    return response;
}

HttpTestServer::HttpTestServer(HttpHandler handler) : handler_(std::move(handler)) {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listenFd_, 128) != 0) {
        // The destructor does not run when a constructor throws, so the descriptor must be closed
        // here.
        close(listenFd_);
        throw std::runtime_error("bind/listen");
    }
    socklen_t length = sizeof address;
    // Port 0 let the kernel choose; this reads back the choice for Url. The thread starts last,
    // when the socket is listening and port_ is set.
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

HttpTestServer::~HttpTestServer() { Stop(); }

void HttpTestServer::Stop() {
    // Makes a second call return at once, such as the destructor's after an explicit Stop.
    if (stopping_.exchange(true)) return;
    // The accept thread goes first: after this nothing polls listenFd_ or adds to connections_, so
    // the final reap finds every connection.
    acceptThread_.join();
    close(listenFd_);
    ReapFinished(true);
}

void HttpTestServer::SetHandler(HttpHandler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Requests whose handler was already copied in Serve still finish with the old one.
    handler_ = std::move(handler);
}

std::string HttpTestServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<HttpRequest> HttpTestServer::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::size_t HttpTestServer::RequestCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
}

void HttpTestServer::ReapFinished(bool all) {
    std::list<Connection> finished;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            auto next = std::next(it);
            // Splicing moves the list node itself, so the reference its thread holds to the
            // Connection stays valid.
            if (all || it->done.load()) finished.splice(finished.end(), connections_, it);
            it = next;
        }
    }
    for (Connection& connection : finished) {
        // Joined outside the lock, because a thread still in Serve may need mutex_ and would
        // otherwise deadlock with this one. Closing after the join keeps the descriptor number
        // from being reused while the thread still works with it.
        connection.thread.join();
        close(connection.fd);
    }
}

void HttpTestServer::AcceptLoop() {
    while (!stopping_.load()) {
        pollfd waiting{listenFd_, POLLIN, 0};
        if (poll(&waiting, 1, kPollMs) <= 0) continue;
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        const int one = 1;
        // Sends small writes, such as chunk heads, without waiting to merge them with later data.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Must come before the lock below, since it takes the same non-recursive mutex. Finished
        // connections therefore linger until the next accept or Stop.
        ReapFinished(false);
        std::lock_guard<std::mutex> lock(mutex_);
        Connection& connection = connections_.emplace_back();
        connection.fd = fd;
        const int serial = ++nextSerial_;
        // A std::list keeps its elements in place, so the captured reference survives later
        // insertions.
        connection.thread = std::thread([this, &connection, serial] { Serve(connection, serial); });
    }
}

// Returns false once the server is stopping, which callers take as the order to give up. Zero ms
// does not sleep but still checks the flag.
bool HttpTestServer::SleepUnlessStopping(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (stopping_.load()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 10)));
    }
    return !stopping_.load();
}

bool HttpTestServer::SendAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        if (stopping_.load()) return false;
        pollfd waiting{fd, POLLOUT, 0};
        if (poll(&waiting, 1, kPollMs) <= 0) continue;
        // MSG_NOSIGNAL turns a write to a vanished client into an error instead of a SIGPIPE that
        // would end the test process. A send may take just part of the data, hence the loop.
        const ssize_t sent = send(fd, data, length, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        data += sent;
        length -= static_cast<std::size_t>(sent);
    }
    return true;
}

void HttpTestServer::Serve(Connection& connection, int serial) {
    const int fd = connection.fd;
    std::string pending;
    char chunk[8192];
    while (!stopping_.load()) {
        const auto head_end = pending.find("\r\n\r\n");
        if (head_end == std::string::npos) {
            pollfd waiting{fd, POLLIN, 0};
            if (poll(&waiting, 1, kPollMs) <= 0) continue;
            const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0) break;
            pending.append(chunk, static_cast<std::size_t>(got));
            continue;
        }
        HttpRequest request = ParseRequestHead(pending.substr(0, head_end));
        // Bytes behind the blank line stay in pending and begin the next request, so pipelined
        // requests are answered in order.
        pending.erase(0, head_end + 4);
        request.connection = serial;
        request.received = std::chrono::steady_clock::now();
        HttpHandler handler;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
            // Copied under the lock but called outside it, so a slow handler blocks no other
            // connection and may itself call Requests(). Handlers can run on several threads at
            // once and must guard their own state.
            handler = handler_;
        }
        const HttpResponse response = handler(request);
        const auto connection_header = request.Header("Connection");
        const bool client_closes =
            connection_header && strcasecmp(connection_header->c_str(), "close") == 0;
        if (!Answer(fd, request, response) || response.closeConnection || client_closes) break;
    }
    // Tells the client the connection is over but leaves the descriptor open for ReapFinished.
    // Setting done comes last, as it allows the join.
    shutdown(fd, SHUT_RDWR);
    connection.done.store(true);
}

// Returns true when the connection can carry another request, false when Serve must end it.
bool HttpTestServer::Answer(int fd, const HttpRequest& request, const HttpResponse& response) {
    if (response.stallMs > 0 && !SleepUnlessStopping(response.stallMs)) return false;
    if (response.neverAnswer) {
        // Wait until the client gives up (or the server stops).
        char byte;
        while (!stopping_.load()) {
            pollfd waiting{fd, POLLIN, 0};
            if (poll(&waiting, 1, kPollMs) <= 0) continue;
            // Peeking detects a closed connection without consuming data. Unread bytes keep poll
            // returning at once, so the sleep below prevents a busy loop.
            if (recv(fd, &byte, 1, MSG_PEEK) <= 0) return false;
            if (!SleepUnlessStopping(kPollMs)) return false;
        }
        return false;
    }
    std::string head = "HTTP/" + response.version + " " + std::to_string(response.status) + " " +
                       ReasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
    if (response.chunked) {
        head += "Transfer-Encoding: chunked\r\n";
    } else if (!response.omitContentLength) {
        // A scripted contentLength is sent as given, even if it differs from the bytes that
        // follow.
        const long long length =
            response.contentLength.value_or(static_cast<long long>(response.BodyLength()));
        head += "Content-Length: " + std::to_string(length) + "\r\n";
    }
    if (response.closeConnection) head += "Connection: close\r\n";
    head += "\r\n";
    if (!SendAll(fd, head.data(), head.size())) return false;
    if (request.method == "HEAD") return true;

    const char* data = response.BodyData();
    const long long length = static_cast<long long>(response.BodyLength());
    long long sent = 0;
    // A throttled body goes out in slices of a twentieth of a second: 100000 bytes per second
    // means 5000 bytes, then a 50 ms sleep. The minimum of 1 keeps rates below 20 moving.
    const long long slice = response.bytesPerSecond > 0
                                ? std::max<long long>(response.bytesPerSecond / 20, 1)
                                : 256 * 1024;
    bool paused = false;
    while (sent < length) {
        long long next = std::min(length - sent, slice);
        if (response.closeAfterBodyBytes >= 0) {
            // Checked before sending, so a limit of 0 sends the head and then no body byte.
            if (sent >= response.closeAfterBodyBytes) return false;
            next = std::min(next, response.closeAfterBodyBytes - sent);
        }
        if (response.pauseAfterBodyBytes >= 0 && !paused) {
            if (sent >= response.pauseAfterBodyBytes) {
                paused = true;
                if (!SleepUnlessStopping(response.pauseMs)) return false;
            } else {
                // Shortens the slice to stop exactly at the mark: for 300000, a slice of 262144 is
                // followed by one of 37856, then the pause.
                next = std::min(next, response.pauseAfterBodyBytes - sent);
            }
        }
        if (next <= 0) continue;
        const std::string chunk_head =
            response.chunked ? ChunkHead(static_cast<std::size_t>(next)) : std::string();
        if (!SendAll(fd, chunk_head.data(), chunk_head.size()) ||
            !SendAll(fd, data + sent, static_cast<std::size_t>(next)) ||
            !SendAll(fd, response.chunked ? "\r\n" : "", response.chunked ? 2 : 0)) {
            return false;
        }
        sent += next;
        // Counts body bytes alone, not chunk framing, and does so once the whole slice is sent.
        bodyBytesSent_.fetch_add(next);
        if (response.bytesPerSecond > 0 && !SleepUnlessStopping(50)) return false;
    }
    if (response.chunked && !SendAll(fd, "0\r\n\r\n", 5)) return false;
    // A limit equal to the body's length also closes the connection, though the loop ended without
    // reaching its own check.
    return response.closeAfterBodyBytes < 0 || sent < response.closeAfterBodyBytes;
}

}  // namespace zq_test
