#ifndef ZQ_BASE_SUPPORT_SCOPED_FILE_H
#define ZQ_BASE_SUPPORT_SCOPED_FILE_H

#include <cstdio>
#include <memory>

namespace libzq::support {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Owns a stream from fopen and closes it on every path.
using ScopedFile = std::unique_ptr<std::FILE, FileCloser>;

// Closes the stream `file` holds (it must hold one) now, for a writer that has
// to know: the close writes out what is still buffered and can fail as well.
// True when it succeeded.
inline bool CloseFile(ScopedFile& file) { return std::fclose(file.release()) == 0; }

}  // namespace libzq::support

#endif  // ZQ_BASE_SUPPORT_SCOPED_FILE_H
