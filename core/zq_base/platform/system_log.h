#ifndef ZQ_BASE_PLATFORM_SYSTEM_LOG_H
#define ZQ_BASE_PLATFORM_SYSTEM_LOG_H

namespace libzq::platform {

// One printf-style message to the system log; a copy goes to standard error.
void SystemLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace libzq::platform

#endif  // ZQ_BASE_PLATFORM_SYSTEM_LOG_H
