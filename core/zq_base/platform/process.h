#ifndef ZQ_BASE_PLATFORM_PROCESS_H
#define ZQ_BASE_PLATFORM_PROCESS_H

#include <optional>
#include <string>

namespace libzq::platform {

// The process's name (its executable's file name); nullopt when it cannot be learnt.
std::optional<std::string> ProcessName();

// The process identifier.
long ProcessIdentifier();

// The calling thread's system-wide identifier.
long CurrentThreadIdentifier();

}  // namespace libzq::platform

#endif  // ZQ_BASE_PLATFORM_PROCESS_H
