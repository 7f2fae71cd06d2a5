// Transfer handles, the HEAD length probe and the header-text helpers.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "core/zq_base/network/curl_support.h"
#include "core/zq_base/network/engine.h"
#include "core/zq_base/network/httpdl.h"

namespace libzq::core {
namespace net {

// The extern declaration in curl_support.h gives this constant external linkage; a namespace-scope
// const would otherwise be private to its source file.
const char kUserAgent[] =
    "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/51.0.2704.103 Safari/537.36";

namespace {

constexpr int kProbePerforms = 5;

// libcurl progress callback of a stoppable probe: a Stop() ends the request.
int AbortWhenStopped(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(stop)->load() ? 1 : 0;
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

CurlSlist MakeHeaderList(const std::string& line, const std::string& second) {
    CurlSlist list;
    for (const std::string* text : {&line, &second}) {
        if (text->empty()) continue;
        curl_slist* longer = curl_slist_append(list.get(), text->c_str());
        if (longer == nullptr) return list;
        list.release();
        list.reset(longer);
    }
    return list;
}

long long ProbeContentLength(const std::string& url, curl_slist* headers, HttpHeadBuffer& buffer,
                             const std::atomic<bool>* stop) {
    EnsureCurlGlobalInit();
    std::memset(&buffer, 0, sizeof buffer);
    CurlEasy probe(curl_easy_init());
    if (!probe) return -1;
    CURL* handle = probe.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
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
    if (stop != nullptr) {
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, AbortWhenStopped);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, stop);
    }

    CURLcode result = curl_easy_perform(handle);
    for (int performs = 1; result == CURLE_OPERATION_TIMEDOUT; ++performs) {
        if (performs == kProbePerforms) return -2;
        result = curl_easy_perform(handle);
    }
    if (result != CURLE_OK) return -1;

    long status = 0;
    if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200) {
        return -1;
    }
    curl_off_t length = -1;
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
        length <= 0) {
        return -1;
    }
    return static_cast<long long>(length);
}

}  // namespace net

CURL* HttpDownloader::CurlDowonloadInit() {
    net::EnsureCurlGlobalInit();
    net::CurlEasy transfer(curl_easy_init());
    if (!transfer) {
        std::printf("Failed to call curl_easy_init \n");
        return nullptr;
    }
    CURL* handle = transfer.get();
    // A byte range of an encoded body is no range of the file: ask for the
    // file's own bytes.
    if (curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "identity") != CURLE_OK) return nullptr;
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
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, net::kUserAgent);
    if (!additionalHttpHeader.empty()) {
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, engine->HeaderListFor(additionalHttpHeader));
    }
    return transfer.release();
}

void HttpDownloader::CurlDowonloadFree(void* handle) {
    if (handle != nullptr) curl_easy_cleanup(static_cast<CURL*>(handle));
}

long long HttpDownloader::GetContentLengthFromURL(std::string const& url) {
    return engine->Probe(url, false);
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
