#ifndef ZQ_BASE_NETWORK_FILE_PATH_H
#define ZQ_BASE_NETWORK_FILE_PATH_H

#include <string>

namespace libzq::core::net {

// The file-system name of a wide path: its UTF-8 form (Linux file names are
// bytes, and UTF-8 is what every desktop on it writes). A character that is no
// Unicode scalar value becomes '?'.
std::string NarrowPath(const std::wstring& path);

// `path` without a trailing ".tmp", when it has one.
std::wstring WithoutTmpSuffix(const std::wstring& path);

}  // namespace libzq::core::net

#endif  // ZQ_BASE_NETWORK_FILE_PATH_H
