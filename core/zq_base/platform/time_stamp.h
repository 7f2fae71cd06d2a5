#ifndef ZQ_BASE_PLATFORM_TIME_STAMP_H
#define ZQ_BASE_PLATFORM_TIME_STAMP_H

#include <cstddef>
#include <cstdint>

namespace libzq::platform {

// Length of a stamp "yyyy-MM-dd HH:mm:ss.SSS", without its terminator.
inline constexpr std::size_t kTimeStampLength = 23;

// Writes the current local time as "yyyy-MM-dd HH:mm:ss.SSS" and a NUL into
// `out`, which holds at least kTimeStampLength + 1 bytes. Returns the length
// written (kTimeStampLength), or 0 (with `out` an empty text) when the local
// time cannot be had.
//
// The broken-down local time is kept per thread for the current second, so a
// change of the time zone shows from the next second on. No allocation; once a
// second per thread the zone is looked up under a lock, which is held across
// every fork so that a child never finds it taken.
std::size_t FormatLocalTimeStamp(char* out);

// The same for a given wall-clock time: `seconds` since 1970 and `nanoseconds`
// into that second (0 to 999,999,999).
std::size_t FormatLocalTimeStampAt(std::int64_t seconds, long nanoseconds, char* out);

}  // namespace libzq::platform

#endif  // ZQ_BASE_PLATFORM_TIME_STAMP_H
