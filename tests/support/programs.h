#ifndef ZQ_TESTS_SUPPORT_PROGRAMS_H
#define ZQ_TESTS_SUPPORT_PROGRAMS_H

// Command-line programs that some tests run (scripts/install-deps installs them all).

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace zq_test {

// True when `program` is an executable file in one of the folders of PATH.
inline bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "";
    while (true) {
        const std::string_view::size_type colon = folders.find(':');
        std::string folder(folders.substr(0, colon));
        if (folder.empty()) folder = ".";
        if (access((folder + "/" + program).c_str(), X_OK) == 0) return true;
        if (colon == std::string_view::npos) return false;
        folders.remove_prefix(colon + 1);
    }
}

}  // namespace zq_test

// Skips the calling test, naming the program, when it is not installed: a missing tool
// is not a fault of the library.
#define ZQ_SKIP_WITHOUT_PROGRAM(program)                                                         \
    do {                                                                                         \
        if (!::zq_test::OnPath(program)) {                                                       \
            GTEST_SKIP() << "the " << (program)                                                  \
                         << " command line is not installed (scripts/install-deps installs it)"; \
        }                                                                                        \
    } while (false)

#endif  // ZQ_TESTS_SUPPORT_PROGRAMS_H
