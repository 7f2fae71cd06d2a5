/*
 * Composes per-user and temporary folder paths from the environment, and creates folders.
 * UserFolderPath needs a home folder first; the user-dirs.dirs file or XDG_DATA_HOME may then name
 * another place than the fixed one below the home. A path is returned without a check that it
 * exists, so a caller who needs the folder makes it with CreateDirectoryWithParents.
 */
#if !defined(__linux__)
#error "This implementation is for Linux."
#endif

#include "core/zq_base/platform/folders.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "core/zq_base/platform/user_home.h"

namespace libzq::platform {
namespace {

// A variable set to the empty text counts as unset, so callers may look at the first character of
// a value they get.
std::optional<std::string> EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

std::optional<std::string> AbsoluteEnvironmentPath(const char* name) {
    auto value = EnvironmentValue(name);
    if (!value || value->front() != '/') return std::nullopt;
    return value;
}

void StripTrailingSlashes(std::string& path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
}

// "/" + "x" must not give "//x".
std::string JoinPath(std::string base, const std::string& name) {
    if (base.empty() || base.back() != '/') base += '/';
    return base + name;
}

// The value of `key` in user-dirs.dirs: "$HOME/..." or an absolute path, in quotes.
std::optional<std::string> XdgUserDir(const char* key, const std::string& home) {
    std::string config = AbsoluteEnvironmentPath("XDG_CONFIG_HOME").value_or(home + "/.config");
    std::ifstream file(config + "/user-dirs.dirs");
    if (!file) return std::nullopt;
    // The key, '=' and opening quote must start the line, so comments, indented lines and longer
    // keys do not match.
    const std::string prefix = std::string(key) + "=\"";
    std::optional<std::string> result;
    for (std::string line; std::getline(file, line);) {
        if (line.rfind(prefix, 0) != 0) continue;
        std::string::size_type end = line.find('"', prefix.size());
        if (end == std::string::npos) continue;
        std::string value = line.substr(prefix.size(), end - prefix.size());
        if (value.rfind("$HOME", 0) == 0) {
            // 5 is the length of "$HOME": with home "/home/u", "$HOME/Desk" becomes
            // "/home/u/Desk".
            value = home + value.substr(5);
        } else if (value.empty() || value.front() != '/') {
            // A skipped line leaves an earlier good assignment in force.
            continue;
        }
        StripTrailingSlashes(value);
        result = value;  // the last assignment wins, as in a shell
    }
    return result;
}

}  // namespace

std::optional<std::string> HomeFolder() {
    // A relative HOME would make every per-user folder relative to the current one.
    auto home = AbsoluteEnvironmentPath("HOME");
    if (!home) home = HomeOfCurrentUser();
    if (home) StripTrailingSlashes(*home);
    return home;
}

std::optional<std::string> UserFolderPath(UserFolder folder) {
    auto home = HomeFolder();
    // This comes before the switch, so even a set XDG_DATA_HOME gives no folder when there is no
    // home.
    if (!home) return std::nullopt;
    switch (folder) {
        case UserFolder::kApplications:
            return JoinPath(*home, "Applications");
        case UserFolder::kDesktop:
            return XdgUserDir("XDG_DESKTOP_DIR", *home).value_or(JoinPath(*home, "Desktop"));
        case UserFolder::kDocuments:
            return XdgUserDir("XDG_DOCUMENTS_DIR", *home).value_or(JoinPath(*home, "Documents"));
        case UserFolder::kApplicationSupport: {
            auto data_home = AbsoluteEnvironmentPath("XDG_DATA_HOME");
            if (!data_home) return JoinPath(*home, ".local/share");
            StripTrailingSlashes(*data_home);
            return data_home;
        }
    }
    return std::nullopt;
}

std::string TemporaryDirectory() {
    std::string path = AbsoluteEnvironmentPath("TMPDIR").value_or("/tmp");
    // back() has a character to read: the value starts with '/' or is "/tmp".
    if (path.back() != '/') path += '/';
    return path;
}

bool CreateDirectoryWithParents(const std::string& path) {
    if (path.empty()) return false;
    // Create each prefix; an existing one (or one made meanwhile by another thread) is fine.
    for (std::string::size_type slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        // "/a/b/c" makes "/a" and "/a/b" here and the whole path after the loop. The search starts
        // at 1, so the root's own slash gives no empty prefix. Results are ignored because the
        // stat at the end decides.
        mkdir(path.substr(0, slash).c_str(), 0777);
    }
    mkdir(path.c_str(), 0777);
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace libzq::platform
