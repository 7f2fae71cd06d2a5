#include <gtest/gtest.h>

#include <cstdint>

#include "core/zq_base/logger/logger.h"
#include "core/zq_base/logger/tick_math.h"

namespace {

namespace ticks = libzq::core::ticks;

TEST(TickCountTest, SixtiethsFromNanoseconds) {
    struct Case {
        std::uint64_t t;
        std::uint64_t sixtieths;
    } cases[] = {
        {0, 0},
        {999'999'999, 59},
        {1'000'000'000, 60},
        // Beyond 2^32 sixtieths (about 828.5 days), where the 32-bit tick wraps.
        {UINT64_C(72'000'000'000'000'000), UINT64_C(4'320'000'001)},
        {UINT64_MAX, UINT64_C(1'106'804'644'863)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(ticks::SixtiethsFromAbsoluteTime(c.t), c.sixtieths);
        EXPECT_EQ(ticks::LowTickBits(ticks::SixtiethsFromAbsoluteTime(c.t)),
                  c.sixtieths & 0xFFFFFFFFu);
    }
}

TEST(TickCountTest, MillisecondsThroughTheTimeBase) {
    const double nanoseconds = ticks::ConversionFromTimeBase(0, {1, 1});
    EXPECT_EQ(ticks::MillisecondsFromAbsoluteTime(999'999, nanoseconds), 0u);
    EXPECT_EQ(ticks::MillisecondsFromAbsoluteTime(1'000'000, nanoseconds), 1u);
    // A time base of 125/3 (as on some ARM machines) counts 41.67 ns per unit.
    EXPECT_EQ(
        ticks::MillisecondsFromAbsoluteTime(24'000'000, ticks::ConversionFromTimeBase(0, {125, 3})),
        1000u);
    // A failed query gives 0 and is not remembered.
    EXPECT_EQ(ticks::MillisecondsFromAbsoluteTime(5'000'000'000,
                                                  ticks::ConversionFromTimeBase(-1, {1, 1})),
              0u);
}

TEST(TickCountTest, LiveCountersAdvanceTogether) {
    const std::uint64_t sixtieths = libzq::core::GetTickCount();
    const std::uint64_t ms = libzq::core::GetTickCountPro();
    EXPECT_GT(ms, 0u);
    // Both read one monotonic clock: 60 ticks a second against 1000.
    EXPECT_NEAR(static_cast<double>(sixtieths) / 60.0, static_cast<double>(ms) / 1000.0, 0.1);
    EXPECT_GE(libzq::core::GetTickCountPro(), ms);
}

}  // namespace
