/*
 * Builds file paths below system folders and per-process folders, in a buffer the caller supplies.
 * GetFilePath picks a getter by type, each getter picks a base folder, and all of them end in
 * Compose, which alone writes the result. No state is kept between calls, and a false return
 * leaves the buffer as it was.
 */
#include "core/zq_base/filesystem/path.h"

#include <cstring>
#include <optional>
#include <string>

#include "core/zq_base/platform/folders.h"
#include "core/zq_base/platform/process.h"

namespace libzq::core {
namespace {

using platform::UserFolder;

// Writes base + '/' + [name + '/'] + sub (one leading '/' of sub dropped) into
// `out` when it fits kMaxPath bytes with its terminator.
bool Compose(const std::optional<std::string>& base, const std::string* name, char const* sub,
             char* out) {
    if (out == nullptr || !base) return false;
    std::string path = *base;
    path += '/';
    if (name != nullptr) {
        path += *name;
        path += '/';
    }
    // A null `sub` leaves the folder with its trailing '/'. Base "/a", name "app" and sub "/logs/"
    // give "/a/app/logs/".
    if (sub != nullptr) path += (sub[0] == '/') ? sub + 1 : sub;
    // `out` carries no size, so callers must provide room for kMaxPath bytes; the longest accepted
    // path has kMaxPath - 1 characters.
    if (path.size() + 1 > static_cast<std::size_t>(ZQPath::kMaxPath)) return false;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

bool ComposeUserFolder(UserFolder folder, char const* sub, char* out) {
    if (out == nullptr) return false;
    return Compose(platform::UserFolderPath(folder), nullptr, sub, out);
}

bool ComposeAppFolder(UserFolder folder, char const* sub, char* out) {
    if (out == nullptr) return false;
    std::optional<std::string> process_name = platform::ProcessName();
    // Without a name the call fails, rather than yielding the folder shared by all programs.
    if (!process_name) return false;
    return Compose(platform::UserFolderPath(folder), &*process_name, sub, out);
}

}  // namespace

bool ZQPath::GetFilePath(_ZQPathType type, char const* sub, char* out) {
    switch (type) {
        case PATH_SYS_ROOT:
            return GetSysRootPath(sub, out);
        case PATH_SYS_PROGRAM:
            return GetSysProgramPath(sub, out);
        case PATH_SYS_DESKTOP:
            return GetSysDesktopPath(sub, out);
        case PATH_SYS_TEMP:
            return GetSysTempPath(sub, out);
        case PATH_SYS_DOCUMENT:
            return GetSysDocumentPath(sub, out);
        case PATH_APP_ROOT:
            return GetAppRootPath(sub, out);
        case PATH_APP_SUPPORT:
            return GetAppSupportPath(sub, out);
    }
    // Reached only by a value outside the cases above, such as a cast integer.
    return false;
}

bool ZQPath::GetSysRootPath(char const* sub, char* out) {
    // The empty base is present, not missing, so Compose still adds its '/': "etc" and "/etc" both
    // give "/etc", null gives "/".
    return Compose(std::string(), nullptr, sub, out);
}

bool ZQPath::GetSysProgramPath(char const* sub, char* out) {
    return ComposeUserFolder(UserFolder::kApplications, sub, out);
}

bool ZQPath::GetSysDesktopPath(char const* sub, char* out) {
    return ComposeUserFolder(UserFolder::kDesktop, sub, out);
}

bool ZQPath::GetSysTempPath(char const* sub, char* out) {
    return Compose(platform::TemporaryDirectory(), nullptr, sub, out);
}

bool ZQPath::GetSysDocumentPath(char const* sub, char* out) {
    return ComposeUserFolder(UserFolder::kDocuments, sub, out);
}

bool ZQPath::GetAppRootPath(char const* sub, char* out) {
    return ComposeAppFolder(UserFolder::kApplications, sub, out);
}

bool ZQPath::GetAppSupportPath(char const* sub, char* out) {
    // The logger passes "/logs/" here and gets a folder of its own under the process name.
    return ComposeAppFolder(UserFolder::kApplicationSupport, sub, out);
}

}  // namespace libzq::core
