#ifndef ZQ_BASE_PLATFORM_TIME_STAMP_H
#define ZQ_BASE_PLATFORM_TIME_STAMP_H

#include <cstddef>

namespace libzq::platform {

// Length of a stamp "yyyy-MM-dd HH:mm:ss.SSS", without its terminator.
inline constexpr std::size_t kTimeStampLength = 23;

// Writes the current local time as "yyyy-MM-dd HH:mm:ss.SSS" and a NUL into
// `out`, which holds at least kTimeStampLength + 1 bytes. Returns the length
// written (kTimeStampLength), or 0 when the local time cannot be had.
std::size_t FormatLocalTimeStamp(char* out);

}  // namespace libzq::platform

#endif  // ZQ_BASE_PLATFORM_TIME_STAMP_H
