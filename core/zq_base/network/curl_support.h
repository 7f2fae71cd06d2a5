#ifndef ZQ_BASE_NETWORK_CURL_SUPPORT_H
#define ZQ_BASE_NETWORK_CURL_SUPPORT_H

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <string>

#include "core/zq_base/network/httpdl.h"

namespace libzq::core::net {

// The browser User-Agent that every request sends.
extern const char kUserAgent[];

// The low-speed abort of every request: under 1 byte per second for 5 seconds.
constexpr long kLowSpeedLimit = 1;
constexpr long kLowSpeedTime = 5;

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

// A header list holding each non-empty line unchanged, in order; null when
// every line is empty.
CurlSlist MakeHeaderList(const std::string& line, const std::string& second = {});

// The HEAD probe itself: fills `buffer` (zeroed first) and returns the length
// of a final 200 answer, -1 or -2, touching no downloader. When `stop` is
// given, the probe ends (with -1) as soon as it becomes true.
long long ProbeContentLength(const std::string& url, curl_slist* headers, HttpHeadBuffer& buffer,
                             const std::atomic<bool>* stop = nullptr);

}  // namespace libzq::core::net

#endif  // ZQ_BASE_NETWORK_CURL_SUPPORT_H
