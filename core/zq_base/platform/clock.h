#ifndef ZQ_BASE_PLATFORM_CLOCK_H
#define ZQ_BASE_PLATFORM_CLOCK_H

#include <cstdint>

namespace libzq::platform {

// A count that never goes back while the process runs, in units of the time base.
std::uint64_t AbsoluteTime();

// The time base: numer / denom nanoseconds per unit of AbsoluteTime().
struct TimeBase {
    std::uint32_t numer = 0;
    std::uint32_t denom = 0;
};

// Fills `base`; returns 0 on success, another value on failure.
int QueryTimeBase(TimeBase& base);

}  // namespace libzq::platform

#endif  // ZQ_BASE_PLATFORM_CLOCK_H
