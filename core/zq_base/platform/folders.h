#ifndef ZQ_BASE_PLATFORM_FOLDERS_H
#define ZQ_BASE_PLATFORM_FOLDERS_H

#include <optional>
#include <string>

namespace libzq::platform {

// The per-user folders the library composes paths from.
enum class UserFolder {
    kApplications,
    kDesktop,
    kDocuments,
    kApplicationSupport,
};

// Absolute path of a per-user folder, without a trailing '/', in UTF-8.
// nullopt when the platform gives no such folder (for instance no home folder).
// Nothing is cached: every call reads the environment anew.
std::optional<std::string> UserFolderPath(UserFolder folder);

// The user's home folder: $HOME when it is an absolute path, else the password
// database's entry for the user; nullopt when neither names one.
std::optional<std::string> HomeFolder();

// The process's temporary directory; always ends in '/'.
std::string TemporaryDirectory();

// Creates `path` and every missing parent. True when the folder exists
// afterwards, also when it existed before.
bool CreateDirectoryWithParents(const std::string& path);

}  // namespace libzq::platform

#endif  // ZQ_BASE_PLATFORM_FOLDERS_H
