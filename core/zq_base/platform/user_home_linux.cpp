#if !defined(__linux__)
#error "This implementation is for Linux."
#endif

#include "core/zq_base/platform/user_home.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace libzq::platform {
namespace {

// The home folder of the entry that `lookup` (a getpw*_r call given the entry,
// its string buffer and the result pointer) finds, in a buffer that grows
// until the entry fits.
template <typename Lookup>
std::optional<std::string> HomeFromPasswordDatabase(Lookup lookup) {
    long size_hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_hint > 0 ? static_cast<std::size_t>(size_hint) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (lookup(&entry, buffer.data(), buffer.size(), &found) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
        return std::nullopt;
    }
    return std::string(found->pw_dir);
}

}  // namespace

std::optional<std::string> HomeOfCurrentUser() {
    const uid_t user = getuid();
    return HomeFromPasswordDatabase(
        [user](passwd* entry, char* buffer, std::size_t size, passwd** found) {
            return getpwuid_r(user, entry, buffer, size, found);
        });
}

std::optional<std::string> HomeOfUser(const std::string& name) {
    return HomeFromPasswordDatabase(
        [&name](passwd* entry, char* buffer, std::size_t size, passwd** found) {
            return getpwnam_r(name.c_str(), entry, buffer, size, found);
        });
}

}  // namespace libzq::platform
