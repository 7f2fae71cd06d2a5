#if !defined(__linux__)
#error "This implementation is for Linux."
#endif

#include "core/zq_base/platform/time_stamp.h"

#include <time.h>

#include <cstdio>

namespace libzq::platform {

std::size_t FormatLocalTimeStamp(char* out) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    if (localtime_r(&now.tv_sec, &local) == nullptr) return 0;
    int written =
        std::snprintf(out, kTimeStampLength + 1, "%04d-%02d-%02d %02d:%02d:%02d.%03d",
                      local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                      local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 1000000));
    return written == static_cast<int>(kTimeStampLength) ? kTimeStampLength : 0;
}

}  // namespace libzq::platform
