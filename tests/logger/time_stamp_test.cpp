#include "core/zq_base/platform/time_stamp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/scoped_env.h"

namespace {

namespace platform = libzq::platform;
using zq_test::ScopedEnv;

// 2023-11-14 22:13:20 UTC.
constexpr std::int64_t kSecond = 1700000000;

// The buffer has one byte more than the stamp for the terminator, and the returned length must not
// count that byte.
std::string StampAt(std::int64_t seconds, long nanoseconds) {
    char out[platform::kTimeStampLength + 1];
    const std::size_t length = platform::FormatLocalTimeStampAt(seconds, nanoseconds, out);
    EXPECT_EQ(length, std::string(out).size());
    return out;
}

TEST(TimeStampTest, PatternAndMilliseconds) {
    ScopedEnv tz("TZ", "UTC");
    struct Case {
        std::int64_t seconds;
        long nanoseconds;
        const char* expected;
    } cases[] = {
        {kSecond, 0, "2023-11-14 22:13:20.000"},
        {kSecond, 999999, "2023-11-14 22:13:20.000"},
        {kSecond, 1000000, "2023-11-14 22:13:20.001"},
        {kSecond, 123456789, "2023-11-14 22:13:20.123"},
        {kSecond, 999999999, "2023-11-14 22:13:20.999"},
        {kSecond + 1, 0, "2023-11-14 22:13:21.000"},
        // Back in time, as when the clock is set back.
        {0, 50000000, "1970-01-01 00:00:00.050"},
        {951782400, 0, "2000-02-29 00:00:00.000"},
    };
    // Nanoseconds are cut, not rounded: 999999 still gives .000, and 999999999 gives .999 instead
    // of moving on to the next second.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(StampAt(c.seconds, c.nanoseconds), c.expected);
    }
}

TEST(TimeStampTest, ZoneChangeShowsFromTheNextSecond) {
    ScopedEnv tz("TZ", "UTC");
    EXPECT_EQ(StampAt(kSecond + 10, 0), "2023-11-14 22:13:30.000");
    // A POSIX zone string five and a half hours east of UTC; no zone files needed.
    setenv("TZ", "IST-5:30", 1);
    // 22:13:31 plus 5:30 is 03:43:31 on the next day. Each call uses a new second because a zone
    // change is only expected to show from the next second on.
    EXPECT_EQ(StampAt(kSecond + 11, 0), "2023-11-15 03:43:31.000");
    setenv("TZ", "UTC", 1);
    EXPECT_EQ(StampAt(kSecond + 12, 0), "2023-11-14 22:13:32.000");
}

TEST(TimeStampTest, CurrentTimeHasThePattern) {
    char out[platform::kTimeStampLength + 1];
    ASSERT_EQ(platform::FormatLocalTimeStamp(out), platform::kTimeStampLength);
    // Read after the stamp, so this date can already be a day ahead; a stamp from 23:59 is
    // accepted for that case.
    const std::time_t now = std::time(nullptr);
    char date[11];
    std::strftime(date, sizeof date, "%Y-%m-%d", std::localtime(&now));
    // Around midnight the date may just have turned.
    EXPECT_TRUE(std::string(out).rfind(date, 0) == 0 || std::string(out).substr(11, 5) == "23:59")
        << out;
    EXPECT_EQ(out[10], ' ');
    EXPECT_EQ(out[19], '.');
}

// Another thread looks up the zone without pause (a new second each time), so
// that a fork finds its lock held most of the time: the child's stamps must
// not wait for that lock.
TEST(TimeStampTest, ChildForkedDuringAZoneLookupMakesStamps) {
    ScopedEnv tz("TZ", "UTC");
    std::atomic<bool> stop{false};
    std::thread looker([&stop] {
        for (std::int64_t seconds = kSecond; !stop; ++seconds) StampAt(seconds, 0);
    });
    int hung = 0;
    int failed = 0;
    for (int i = 0; i < 50 && hung + failed == 0; ++i) {
        const zq_test::ChildEnd end = zq_test::RunInChild([i] {
            char out[platform::kTimeStampLength + 1];
            const std::size_t length = platform::FormatLocalTimeStampAt(kSecond - i, 0, out);
            return length == platform::kTimeStampLength ? 0 : 1;
        });
        hung += end == zq_test::ChildEnd::kHung;
        failed += end == zq_test::ChildEnd::kFailed;
    }
    stop = true;
    looker.join();
    EXPECT_EQ(hung, 0);
    EXPECT_EQ(failed, 0);
}

}  // namespace
