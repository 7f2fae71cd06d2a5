#include "core/zq_base/filesystem/directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace libzq::core {
namespace {

void CreateIfMissing(char const* path) {
    // Failures are ignored by contract; a prefix made meanwhile by another thread is fine.
    if (access(path, F_OK) != 0) mkdir(path, 0777);
}

}  // namespace

int ZQDirectory::CreateAll(char const* path) {
    if (path == nullptr || path[0] == '\0') return 1;
    char work[kMaxDirectoryPath + 4];
    std::size_t length = strnlen(path, kMaxDirectoryPath);
    std::memcpy(work, path, length);
    work[length] = '\0';

    for (std::size_t i = 1; i < length; ++i) {
        if (work[i] != '/') continue;
        work[i] = '\0';
        CreateIfMissing(work);
        work[i] = '/';
    }
    CreateIfMissing(work);
    return 1;
}

}  // namespace libzq::core
