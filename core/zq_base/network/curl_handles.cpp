// Transfer handles, the HEAD length probe and the header-text helpers.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>

#include "core/zq_base/network/curl_support.h"
#include "core/zq_base/network/httpdl.h"
#include "core/zq_base/network/run_state.h"

namespace libzq::core {
namespace net {

// The extern declaration in curl_support.h gives this constant external linkage; a namespace-scope
// const would otherwise be private to its source file.
const char kUserAgent[] =
    "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/51.0.2704.103 Safari/537.36";

namespace {

constexpr long kLowSpeedLimit = 1;  // bytes per second
// Together with the limit above: a transfer slower than 1 byte per second for 5 seconds ends with
// CURLE_OPERATION_TIMEDOUT, the one result that the probe retries.
constexpr long kLowSpeedTime = 5;   // seconds
constexpr int kProbePerforms = 5;

// Finds the start of the last header block: a redirect chain stores one
// block per answer, each starting with a status line.
std::size_t LastBlockStart(const std::string& text) {
    std::size_t start = 0;
    for (std::size_t at = text.find("HTTP/"); at != std::string::npos;
         at = text.find("HTTP/", at + 1)) {
        // Counts only at the start of the text or of a line, so "HTTP/" inside a header's value
        // does not open a block. With no status line at all the whole text is the block.
        if (at == 0 || text[at - 1] == '\n') start = at;
    }
    return start;
}

// The value of header `name` (case-insensitive) within one block, trimmed.
std::string HeaderValue(const std::string& block, const char* name) {
    const std::size_t name_length = std::strlen(name);
    std::size_t line = 0;
    while (line < block.size()) {
        std::size_t end = block.find('\n', line);
        if (end == std::string::npos) end = block.size();
        // The length test comes first so that the index for the colon stays within the line.
        // Requiring the colon right after the name keeps "ETag" from matching a longer name such
        // as "ETag-Old".
        if (end - line > name_length && block[line + name_length] == ':' &&
            strncasecmp(block.c_str() + line, name, name_length) == 0) {
            std::size_t first = line + name_length + 1;
            std::size_t last = end;
            while (first < last && (block[first] == ' ' || block[first] == '\t')) ++first;
            // Also removes the '\r' that precedes the '\n' in HTTP line ends.
            while (last > first && std::isspace(static_cast<unsigned char>(block[last - 1]))) {
                --last;
            }
            return block.substr(first, last - first);
        }
        line = end + 1;
    }
    // A missing header and one with an empty value both give an empty string.
    return {};
}

}  // namespace

void EnsureCurlGlobalInit() {
    static std::once_flag once;
    // curl_easy_init would otherwise do this setup implicitly, which is not thread-safe in every
    // libcurl build.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void LimitRedirects(CURL* handle) {
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
    // A redirect to another protocol (ftp, say) would bypass the answer checks.
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
}

CurlSlist MakeHeaderList(const std::string& line) {
    if (line.empty()) return nullptr;
    // curl_slist_append copies the string, so `line` need not outlive the list.
    return CurlSlist(curl_slist_append(nullptr, line.c_str()));
}

Validators ValidatorsOfLastAnswer(const char* text, std::size_t length) {
    const std::string all(text, length);
    // Earlier blocks are dropped so that an ETag sent with a redirect is not taken for the file's
    // own.
    const std::string block = all.substr(LastBlockStart(all));
    return {HeaderValue(block, "ETag"), HeaderValue(block, "Last-Modified")};
}

// A positive result is the length. -2 means that every attempt timed out, -1 any other failure,
// including a final status other than 200 and an unknown or zero length.
long long ProbeContentLength(const std::string& url, curl_slist* headers, HttpHeadBuffer& buffer) {
    EnsureCurlGlobalInit();
    // callback_get_head appends at dataLen, so the count must be 0 before the first transfer.
    std::memset(&buffer, 0, sizeof buffer);
    CurlEasy probe(curl_easy_init());
    if (!probe) return -1;
    CURL* handle = probe.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // Sends header lines to the write callback; as NOBODY makes this a HEAD request, the buffer
    // receives header text only.
    curl_easy_setopt(handle, CURLOPT_HEADER, 1L);
    curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedLimit);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kLowSpeedTime);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, callback_get_head);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &buffer);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent);
    if (headers != nullptr) curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    // Older libcurl follows redirects without end: an address that redirects
    // to itself would keep the probe going forever.
    LimitRedirects(handle);

    CURLcode result = curl_easy_perform(handle);
    // `performs` counts the attempts made so far, so the fifth timeout returns -2 without a sixth
    // try. Retries append to the same buffer, which is one more reason to read only its last
    // block.
    for (int performs = 1; result == CURLE_OPERATION_TIMEDOUT; ++performs) {
        if (performs == kProbePerforms) return -2;
        result = curl_easy_perform(handle);
    }
    if (result != CURLE_OK) return -1;

    long status = 0;
    if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200) {
        return -1;
    }
    // libcurl reports -1 when the server gave no length.
    curl_off_t length = -1;
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
        length <= 0) {
        return -1;
    }
    return static_cast<long long>(length);
}

}  // namespace net

// Prepares a handle that one worker reuses for several records; the fetch functions add the range,
// the write target and the answer checks. Returns null on failure, and the worker given that null
// leaves at once.
CURL* HttpDownloader::CurlDowonloadInit() {
    net::EnsureCurlGlobalInit();
    net::CurlEasy transfer(curl_easy_init());
    if (!transfer) {
        std::printf("Failed to call curl_easy_init \n");
        return nullptr;
    }
    // `transfer` keeps ownership until release(), so each early return below also cleans up the
    // handle.
    CURL* handle = transfer.get();
    if (curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "") != CURLE_OK) return nullptr;
    if (curl_easy_setopt(handle, CURLOPT_URL, currentUrl.c_str()) != CURLE_OK) return nullptr;
    if (CURLcode code = curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, WriteFileCallBack);
        code != CURLE_OK) {
        std::printf("Failed to set CURLOPT_WRITEFUNCTION [%d]\n", static_cast<int>(code));
        return nullptr;
    }
    if (CURLcode code = curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L); code != CURLE_OK) {
        std::printf("Failed to CURLOPT_FOLLOWLOCATION [%d]\n", static_cast<int>(code));
        return nullptr;
    }
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, net::kLowSpeedLimit);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, net::kLowSpeedTime);
    // Keeps libcurl from using signals for timeouts, which is unsuitable when transfers run on
    // several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, net::kUserAgent);
    if (!additionalHttpHeader.empty()) {
        std::lock_guard<std::mutex> lock(runState->headerListsMutex);
        // libcurl stores only the pointer to a header list, so the list must outlive the handle.
        // runState keeps it, as a local one would be gone when this returns.
        auto& lists = runState->headerLists;
        auto found = std::find_if(lists.begin(), lists.end(), [&](const auto& entry) {
            return entry.first == additionalHttpHeader;
        });
        // Lists are keyed by their text: handles with the same header share one, and a changed
        // header adds an entry without touching those in use.
        if (found == lists.end()) {
            lists.emplace_back(additionalHttpHeader, net::MakeHeaderList(additionalHttpHeader));
            found = std::prev(lists.end());
        }
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, found->second.get());
    }
    // The caller now owns the handle; RunPass cleans it up after its threads have joined.
    return transfer.release();
}

void HttpDownloader::CurlDowonloadFree(void* handle) {
    if (handle != nullptr) curl_easy_cleanup(static_cast<CURL*>(handle));
}

long long HttpDownloader::GetContentLengthFromURL(std::string const& url) {
    auto buffer = std::make_unique<HttpHeadBuffer>();
    net::CurlSlist headers = net::MakeHeaderList(additionalHttpHeader);
    const long long length = net::ProbeContentLength(url, headers.get(), *buffer);
    // Only a successful probe changes the downloader. The range becomes 0 up to but excluding the
    // length, and StartDownload compares the validators with those of the saved queue to decide
    // whether to keep it.
    if (length > 0) {
        rangeStart = 0;
        rangeEnd = length;
        runState->probed = net::ValidatorsOfLastAnswer(buffer->data, buffer->dataLen);
    }
    return length;
}

// Cuts a range line out of additionalHttpHeader and returns the span already held in rangeStart
// and rangeEnd. The digits in `header` are skipped, not parsed.
long long HttpDownloader::GetContentLengthFromHttpHeader(std::string const& header) {
    static constexpr char kRangeLine[] = "Range:bytes=";
    constexpr std::size_t kRangeLineLength = sizeof kRangeLine - 1;
    const std::size_t p = header.find(kRangeLine);
    if (p != std::string::npos && p >= 16 && header.compare(p - 2, 2, "\r\n") == 0) {
        std::size_t q = p + kRangeLineLength;
        while (q < header.size() && std::isdigit(static_cast<unsigned char>(header[q]))) ++q;
        // Without a '-' after the first digits the line is left in place and the result is 0.
        if (q >= header.size() || header[q] != '-') return 0;
        ++q;
        while (q < header.size() && std::isdigit(static_cast<unsigned char>(header[q]))) ++q;
        while (q < header.size() && (header[q] == '\r' || header[q] == '\n')) ++q;
        // The positions come from `header`; cut only what the stored text holds.
        if (p < additionalHttpHeader.size()) {
            additionalHttpHeader.erase(p, std::min(q, additionalHttpHeader.size()) - p);
        }
    }
    // A span that is empty or negative resets both ends, so later code sees 0 to 0.
    if (rangeEnd - rangeStart > 0) return rangeEnd - rangeStart;
    rangeStart = 0;
    rangeEnd = 0;
    return 0;
}

unsigned long callback_get_head(void* ptr, unsigned long size, unsigned long nmemb,
                                void* userdata) {
    const unsigned long n = size * nmemb;
    auto* buffer = static_cast<HttpHeadBuffer*>(userdata);
    const std::size_t room = HttpHeadBuffer::kCapacity - buffer->dataLen;
    // Text beyond the buffer's capacity is dropped: with 10 bytes of room a 25-byte line stores
    // 10.
    const std::size_t stored = n < room ? n : room;
    std::memcpy(buffer->data + buffer->dataLen, ptr, stored);
    buffer->dataLen += stored;
    // Reports the full size even after dropping text, because libcurl ends a transfer whose
    // callback takes less than it was given.
    return n;
}

// Copies the text between the quotes, so W/"abc" gives abc. `etag` must have room for that text
// and its NUL; it is left untouched when -1 is returned. The name is matched with exact case.
int GetEtag(char const* headerText, char* etag) {
    const char* name = std::strstr(headerText, "ETag");
    // Only a name that begins a line after the first counts.
    while (name != nullptr && !(name - headerText >= 2 && name[-2] == '\r' && name[-1] == '\n')) {
        name = std::strstr(name + 1, "ETag");
    }
    if (name == nullptr) return -1;
    const char* open = std::strchr(name, '"');
    if (open == nullptr) return -1;
    const char* close = std::strchr(open + 1, '"');
    if (close == nullptr) return -1;
    const std::size_t length = static_cast<std::size_t>(close - open - 1);
    std::memcpy(etag, open + 1, length);
    etag[length] = '\0';
    return 0;
}

}  // namespace libzq::core
