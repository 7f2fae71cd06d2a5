#ifndef ZQ_BASE_FILESYSTEM_DIRECTORY_H
#define ZQ_BASE_FILESYSTEM_DIRECTORY_H

#include "core/zq_base/export.h"

namespace libzq::core {

class ZQ_EXPORT ZQDirectory {
public:
    // Longest path CreateAll works on; a longer one is cut after this many characters.
    static constexpr int kMaxDirectoryPath = 1020;

    // Creates every missing directory along `path` (mode 0777 less the umask),
    // relative paths from the current directory. Failures are not reported:
    // the result is always 1, so a caller that must know tests the path after.
    // NULL or "" does nothing.
    static int CreateAll(char const* path);
};

}  // namespace libzq::core

#endif  // ZQ_BASE_FILESYSTEM_DIRECTORY_H
