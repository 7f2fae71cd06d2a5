#if !defined(__linux__)
#error "This implementation is for Linux."
#endif

#include "core/zq_base/platform/file_url.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "core/zq_base/platform/folders.h"

namespace libzq::platform {
namespace {

std::optional<std::string> HomeFolderOfUser(const std::string& name) {
    long size_hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_hint > 0 ? static_cast<std::size_t>(size_hint) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
        return std::nullopt;
    }
    return std::string(found->pw_dir);
}

}  // namespace

FileUrl FileUrlFromUntyped(const void* url) {
    if (url == nullptr) return {};
    return {std::string(static_cast<const char*>(url))};
}

std::string ExpandTildeInPath(const std::string& path) {
    if (path.empty() || path.front() != '~') return path;
    const std::string::size_type slash = path.find('/');
    const std::string user =
        path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::optional<std::string> home = user.empty() ? HomeFolder() : HomeFolderOfUser(user);
    if (!home) return path;
    std::string expanded = *home;
    while (expanded.size() > 1 && expanded.back() == '/') expanded.pop_back();
    if (slash != std::string::npos) {
        if (expanded == "/") expanded.clear();
        expanded += path.substr(slash);
    }
    return expanded;
}

std::string LastPathComponent(const std::string& path) {
    std::string::size_type end = path.find_last_not_of('/');
    if (end == std::string::npos) return path.empty() ? std::string() : std::string("/");
    std::string::size_type start = path.rfind('/', end);
    start = start == std::string::npos ? 0 : start + 1;
    return path.substr(start, end + 1 - start);
}

std::string DeletingPathExtension(const std::string& component) {
    std::string::size_type dot = component.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == component.size()) return component;
    return component.substr(0, dot);
}

}  // namespace libzq::platform
