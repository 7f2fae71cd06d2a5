#if !defined(__linux__)
#error "This implementation is for Linux."
#endif

#include "core/zq_base/platform/time_stamp.h"

#include <pthread.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace libzq::platform {
namespace {

// "yyyy-MM-dd HH:mm:ss." of one second, the part of a stamp that changes once a second.
constexpr std::size_t kSecondTextLength = 20;

struct SecondCache {
    bool valid = false;
    std::int64_t seconds = 0;
    char text[kSecondTextLength + 1] = {};
};

thread_local SecondCache t_second;

// Serialises tzset with the conversion: the C library guards its zone state with
// a lock of its own that thread checkers do not see.
std::mutex g_zone_lock;

// A child has only the thread that forked, so a lock another thread held at
// the fork would stay held there for good: it is taken around every fork,
// which also keeps the C library's own zone lock free at that moment.
void LockZoneForFork() { g_zone_lock.lock(); }
void UnlockZoneAfterFork() { g_zone_lock.unlock(); }
[[maybe_unused]] const bool g_zone_lock_kept_over_forks =
    pthread_atfork(LockZoneForFork, UnlockZoneAfterFork, UnlockZoneAfterFork) == 0;

bool LocalTime(std::int64_t seconds, tm& local) {
    const time_t when = static_cast<time_t>(seconds);
    const std::lock_guard<std::mutex> lock(g_zone_lock);
    // localtime_r alone keeps the zone it first saw; tzset looks at TZ (and the
    // system's zone file) again.
    tzset();
    return localtime_r(&when, &local) != nullptr;
}

// Once a second per thread.
bool FormatSecond(std::int64_t seconds, char* out) {
    tm local{};
    if (!LocalTime(seconds, local)) return false;
    const int written = std::snprintf(out, kSecondTextLength + 1, "%04d-%02d-%02d %02d:%02d:%02d.",
                                      local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                      local.tm_hour, local.tm_min, local.tm_sec);
    return written == static_cast<int>(kSecondTextLength);
}

}  // namespace

std::size_t FormatLocalTimeStampAt(std::int64_t seconds, long nanoseconds, char* out) {
    SecondCache& cache = t_second;
    if (!cache.valid || cache.seconds != seconds) {
        cache.valid = FormatSecond(seconds, cache.text);
        cache.seconds = seconds;
        if (!cache.valid) {
            out[0] = '\0';
            return 0;
        }
    }
    std::memcpy(out, cache.text, kSecondTextLength);
    const long milliseconds = nanoseconds / 1000000;
    out[kSecondTextLength] = static_cast<char>('0' + milliseconds / 100 % 10);
    out[kSecondTextLength + 1] = static_cast<char>('0' + milliseconds / 10 % 10);
    out[kSecondTextLength + 2] = static_cast<char>('0' + milliseconds % 10);
    out[kTimeStampLength] = '\0';
    return kTimeStampLength;
}

std::size_t FormatLocalTimeStamp(char* out) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return FormatLocalTimeStampAt(static_cast<std::int64_t>(now.tv_sec), now.tv_nsec, out);
}

}  // namespace libzq::platform
