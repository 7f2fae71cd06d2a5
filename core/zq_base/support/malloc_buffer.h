#ifndef ZQ_BASE_SUPPORT_MALLOC_BUFFER_H
#define ZQ_BASE_SUPPORT_MALLOC_BUFFER_H

#include <cstdlib>
#include <memory>

namespace libzq::support {

struct FreeDeleter {
    void operator()(void* buffer) const { std::free(buffer); }
};

// Owns a buffer from malloc (the library hands such buffers to hosts, which
// free them) until it is released or freed on every path.
template <typename T>
using MallocBuffer = std::unique_ptr<T, FreeDeleter>;

}  // namespace libzq::support

#endif  // ZQ_BASE_SUPPORT_MALLOC_BUFFER_H
