/*
 * Takes paths apart as plain text, with '/' as the separator. Only ExpandTildeInPath looks beyond
 * its argument, asking HomeFolder or HomeOfUser.
 */
#if !defined(__linux__)
#error "This implementation is for Linux."
#endif

#include "core/zq_base/platform/file_url.h"

#include <optional>

#include "core/zq_base/platform/folders.h"
#include "core/zq_base/platform/user_home.h"

namespace libzq::platform {
FileUrl FileUrlFromUntyped(const void* url) {
    if (url == nullptr) return {};
    return {std::string(static_cast<const char*>(url))};
}

std::string ExpandTildeInPath(const std::string& path) {
    if (path.empty() || path.front() != '~') return path;
    const std::string::size_type slash = path.find('/');
    // In "~dev/x" the slash is at 4, so the 3 characters after '~' are the user; in "~/x" the
    // count is 0 and the user empty.
    const std::string user =
        path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::optional<std::string> home = user.empty() ? HomeFolder() : HomeOfUser(user);
    if (!home) return path;
    std::string expanded = *home;
    while (expanded.size() > 1 && expanded.back() == '/') expanded.pop_back();
    if (slash != std::string::npos) {
        // A home of "/" would otherwise turn "~/x" into "//x".
        if (expanded == "/") expanded.clear();
        expanded += path.substr(slash);
    }
    return expanded;
}

std::string LastPathComponent(const std::string& path) {
    std::string::size_type end = path.find_last_not_of('/');
    if (end == std::string::npos) return path.empty() ? std::string() : std::string("/");
    // For "a/b//" `end` is 2 and the slash before it is at 1, so `start` becomes 2 and the result
    // is "b".
    std::string::size_type start = path.rfind('/', end);
    start = start == std::string::npos ? 0 : start + 1;
    return path.substr(start, end + 1 - start);
}

std::string DeletingPathExtension(const std::string& component) {
    std::string::size_type dot = component.rfind('.');
    // "a.tar.gz" becomes "a.tar"; ".profile" and "name." stay whole.
    if (dot == std::string::npos || dot == 0 || dot + 1 == component.size()) return component;
    return component.substr(0, dot);
}

}  // namespace libzq::platform
