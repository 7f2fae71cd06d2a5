#include "core/zq_base/filesystem/directory.h"

#include <cstring>
#include <string>

#include "core/zq_base/platform/folders.h"

namespace libzq::core {

int ZQDirectory::CreateAll(char const* path) {
    if (path == nullptr || path[0] == '\0') return 1;
    const std::string cut(path, strnlen(path, kMaxDirectoryPath));
    // Failures are not reported, by contract: the caller tests the path after.
    platform::CreateDirectoryWithParents(cut);
    return 1;
}

}  // namespace libzq::core
