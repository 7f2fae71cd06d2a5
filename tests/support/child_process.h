#ifndef ZQ_TESTS_SUPPORT_CHILD_PROCESS_H
#define ZQ_TESTS_SUPPORT_CHILD_PROCESS_H

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

namespace zq_test {

enum class ChildEnd { kSucceeded, kFailed, kHung };

// Runs `body` in a forked child, whose exit status is its result (0: success).
// A child still running after 20 seconds (it needs milliseconds) hangs: it is
// killed.
inline ChildEnd RunInChild(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid < 0) return ChildEnd::kFailed;
    if (pid == 0) _exit(body());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return ChildEnd::kHung;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildEnd::kSucceeded : ChildEnd::kFailed;
}

}  // namespace zq_test

#endif  // ZQ_TESTS_SUPPORT_CHILD_PROCESS_H
