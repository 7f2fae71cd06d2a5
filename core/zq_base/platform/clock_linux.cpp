/*
 * Reads Linux's monotonic clock in nanoseconds, which makes the time base 1/1.
 */
#if !defined(__linux__)
#error "This implementation is for Linux."
#endif

#include "core/zq_base/platform/clock.h"

#include <time.h>

namespace libzq::platform {

std::uint64_t AbsoluteTime() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened before multiplying; 2 s and 5 ns give 2000000005.
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(now.tv_nsec);
}

// AbsoluteTime() counts nanoseconds.
int QueryTimeBase(TimeBase& base) {
    base.numer = 1;
    base.denom = 1;
    return 0;
}

}  // namespace libzq::platform
