#ifndef ZQ_BASE_SUPPORT_ICONV_HANDLE_H
#define ZQ_BASE_SUPPORT_ICONV_HANDLE_H

#include <iconv.h>

namespace libzq::support {

// Owns one iconv conversion descriptor and closes it on every path.
class IconvHandle {
public:
    IconvHandle(const char* to, const char* from) : descriptor_(iconv_open(to, from)) {}
    ~IconvHandle() {
        if (valid()) iconv_close(descriptor_);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;

    // False when iconv did not know one of the character sets.
    bool valid() const { return descriptor_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return descriptor_; }

private:
    iconv_t descriptor_;
};

}  // namespace libzq::support

#endif  // ZQ_BASE_SUPPORT_ICONV_HANDLE_H
