#if !defined(__linux__)
#error "This implementation is for Linux."
#endif

#include "core/zq_base/platform/system_log.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>

namespace libzq::platform {

void SystemLog(const char* format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    syslog(LOG_USER | LOG_NOTICE, "%s", message);
    // One write call, so that lines from different threads do not interleave.
    std::fprintf(stderr, "%s\n", message);
}

}  // namespace libzq::platform
