#ifndef ZQ_BASE_LOGGER_LOGGER_H
#define ZQ_BASE_LOGGER_LOGGER_H

#include <cstdint>

#include "core/zq_base/export.h"

namespace libzq::core {

// Sixtieths of a second of the monotonic clock (taken to count nanoseconds).
// No lock, no allocation.
ZQ_EXPORT std::uint64_t GetTickCount();

// Milliseconds of the monotonic clock through the platform's time base, read
// once per process. 0 while the time base cannot be had.
ZQ_EXPORT std::uint64_t GetTickCountPro();

}  // namespace libzq::core

#endif  // ZQ_BASE_LOGGER_LOGGER_H
