#ifndef ZQ_BASE_NETWORK_CURL_SUPPORT_H
#define ZQ_BASE_NETWORK_CURL_SUPPORT_H

#include <curl/curl.h>

#include <memory>
#include <string>

#include "core/zq_base/network/httpdl.h"

namespace libzq::core::net {

// The browser User-Agent that every request sends.
extern const char kUserAgent[];

// The longest redirect chain a request follows (the bound that newer libcurl
// sets by default; older versions follow without end).
constexpr long kMaxRedirects = 30;

// Bounds what a server's redirects can do to `handle`: at most kMaxRedirects of
// them, and only to HTTP or HTTPS, whose answers the downloader checks.
void LimitRedirects(CURL* handle);

// libcurl's global state, set up once per process before the first handle;
// safe to call from any thread, any number of times.
void EnsureCurlGlobalInit();

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlSlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;

// A one-entry header list holding `line` unchanged; null for an empty line.
CurlSlist MakeHeaderList(const std::string& line);

// The validators of the last answer in a probe's response text.
struct Validators {
    std::string etag;
    std::string lastModified;
    bool operator==(const Validators&) const = default;
};
Validators ValidatorsOfLastAnswer(const char* text, std::size_t length);

// The HEAD probe itself: fills `buffer` (zeroed first) and returns the length
// of a final 200 answer, -1 or -2, touching no downloader.
long long ProbeContentLength(const std::string& url, curl_slist* headers, HttpHeadBuffer& buffer);

}  // namespace libzq::core::net

#endif  // ZQ_BASE_NETWORK_CURL_SUPPORT_H
