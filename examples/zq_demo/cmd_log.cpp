/*
 * Starts the logger, writes two formatted entries and a traced scope, shuts the logger down and
 * prints a log file path. Init comes before the first Write and Dispose after the last. The
 * printed path is put together here from the application support folder, "/logs/" and the
 * executable's name, so it has to follow the library's own naming.
 */
#include <core/zq_base/filesystem/path.h>
#include <core/zq_base/logger/logger.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <string>
#include <thread>

#include "commands.h"

using libzq::core::CLogInOut;
using libzq::core::ZQLogger;
using libzq::core::ZQPath;

namespace {

// The library names the default log file after the executable.
std::string ExecutableName() {
    char target[PATH_MAX];
    // readlink adds no terminating NUL, so the string below is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", target, sizeof target - 1);
    if (length <= 0) return "zq_demo";
    const std::string path(target, static_cast<std::size_t>(length));
    // "/opt/bin/tool" gives "tool"; without a slash, npos + 1 wraps to 0 and the whole text is
    // kept.
    return path.substr(path.find_last_of('/') + 1);
}

void TracedWork() {
    // A named object, so that it lives until the function returns and its scope spans the sleep
    // and the entry below.
    CLogInOut trace("TracedWork", "sleeping", 7);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ZQLogger::Write("inside the traced scope");
}

}  // namespace

int RunLog(const Args&) {
    using namespace libzq::core;
    const unsigned long flags =
        LOGGER_FLAG_MODULE | LOGGER_FLAG_THREADID | LOGGER_FLAG_TIME | LOGGER_FLAG_CONSOLE;
    if (!ZQLogger::Init(nullptr, flags)) {
        std::fprintf(stderr, "zq_demo: the logger did not start\n");
        return 1;
    }
    ZQLogger::Write("zq_demo log: %d entries and a traced scope follow", 3);
    ZQLogger::Write("an integer %d, a text \"%s\", a fraction %.3f", 42, "forty-two", 0.042);
    TracedWork();
    ZQLogger::Dispose();

    char folder[ZQPath::kMaxPath];
    if (!ZQPath::GetFilePath(ZQPath::PATH_APP_SUPPORT, "/logs/", folder)) return 1;
    std::printf("log file: %s%s.log\n", folder, ExecutableName().c_str());
    return 0;
}
