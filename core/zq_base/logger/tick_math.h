#ifndef ZQ_BASE_LOGGER_TICK_MATH_H
#define ZQ_BASE_LOGGER_TICK_MATH_H

// The tick counters' arithmetic, apart from the clock so that it can be checked exactly.

#include <cstdint>

#include "core/zq_base/platform/clock.h"

namespace libzq::core::ticks {

// floor(t * 2161727822 / 2^55), the product at full width: sixtieths of a second
// for a clock counting nanoseconds.
constexpr std::uint64_t SixtiethsFromAbsoluteTime(std::uint64_t t) {
    constexpr std::uint64_t kFactor = 2161727822u;
    const std::uint64_t hi = t >> 32;
    const std::uint64_t lo = t & 0xFFFFFFFFu;
    return (hi * kFactor + ((lo * kFactor) >> 32)) >> 23;
}

// The 32-bit tick of the log's start and end lines: wraps after about 828.5 days.
constexpr unsigned long LowTickBits(std::uint64_t ticks) {
    return static_cast<unsigned long>(ticks & 0xFFFFFFFFu);
}

// Milliseconds per unit of absolute time, numer * 10^-6 / denom in that order;
// 0 when the time-base query failed (status other than 0).
constexpr double ConversionFromTimeBase(int status, platform::TimeBase base) {
    if (status != 0 || base.denom == 0) return 0.0;
    return base.numer * 0.000001 / base.denom;
}

constexpr std::uint64_t MillisecondsFromAbsoluteTime(std::uint64_t t, double conversion) {
    return static_cast<std::uint64_t>(static_cast<double>(t) * conversion);
}

}  // namespace libzq::core::ticks

#endif  // ZQ_BASE_LOGGER_TICK_MATH_H
