#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/zq_base/network/httpdl.h"
#include "http_test_server.h"

namespace {

using libzq::core::HttpDownloader;
using zq_test::HttpRequest;
using zq_test::HttpResponse;
using zq_test::HttpTestServer;

// Every HEAD request is accepted and never answered: each perform ends on the
// low-speed abort after about 5 s, and the fifth ends the probe.
TEST(ProbeStallTest, FiveStallsGiveMinusTwoAndKeepTheRange) {
    bool stall = false;
    HttpTestServer server([&](const HttpRequest&) {
        HttpResponse r;
        r.contentLength = 300;
        r.neverAnswer = stall;
        return r;
    });
    HttpDownloader downloader;
    ASSERT_EQ(downloader.GetContentLengthFromURL(server.Url("/f")), 300);
    stall = true;

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(downloader.GetContentLengthFromURL(server.Url("/f")), -2);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_GE(elapsed, std::chrono::seconds(20));
    EXPECT_LT(elapsed, std::chrono::seconds(60));
    EXPECT_EQ(server.RequestCount(), 1u + 5u);
    EXPECT_EQ(downloader.GetContentLengthFromHttpHeader(""), 300);
}

}  // namespace
