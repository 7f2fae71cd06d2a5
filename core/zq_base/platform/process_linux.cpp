/*
 * Takes the process name from the link /proc/self/exe and the identifiers from the kernel, anew at
 * each call.
 */
#if !defined(__linux__)
#error "This implementation is for Linux."
#endif

#include "core/zq_base/platform/process.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

namespace libzq::platform {

std::optional<std::string> ProcessName() {
    char target[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", target, sizeof target - 1);
    if (length <= 0) return std::nullopt;
    // readlink adds no terminating zero, so the returned length has to bound the text.
    std::string path(target, static_cast<std::size_t>(length));
    // The kernel marks an executable replaced on disk as "name (deleted)".
    constexpr const char kDeleted[] = " (deleted)";
    if (path.size() > sizeof kDeleted - 1 &&
        path.compare(path.size() - (sizeof kDeleted - 1), std::string::npos, kDeleted) == 0) {
        // sizeof counts the closing zero, hence the minus 1: ten characters go, and "/usr/bin/tool
        // (deleted)" becomes "/usr/bin/tool".
        path.resize(path.size() - (sizeof kDeleted - 1));
    }
    std::string name = path.substr(path.find_last_of('/') + 1);
    if (name.empty()) return std::nullopt;
    return name;
}

long ProcessIdentifier() { return static_cast<long>(getpid()); }

// In the main thread this equals the process identifier.
long CurrentThreadIdentifier() { return static_cast<long>(syscall(SYS_gettid)); }

}  // namespace libzq::platform
