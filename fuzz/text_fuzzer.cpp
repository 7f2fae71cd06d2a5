// The text routines on arbitrary bytes: decoding, percent coding, the GB conversions,
// number parsing and in-place replacement must neither crash nor read out of bounds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "core/zq_base/string/string_converter.h"
#include "core/zq_base/string/string_helper.h"
#include "core/zq_base/string/string_windowsfun.h"

using libzq::core::ZQStringConverter;
using libzq::core::ZQStringHelper;

namespace {

void CheckCodec(const std::string& bytes) {
    const std::wstring wide = ZQStringHelper::UTF8ToWide(bytes);
    // Whatever the decoder made must survive a round trip through the encoder.
    if (ZQStringHelper::UTF8ToWide(ZQStringHelper::WideToUTF8(wide)) != wide) std::abort();
    ZQStringHelper::UrlToUTF8(bytes);
    ZQStringHelper::UTF8ToUrl(bytes);
}

// Each result is read to its NUL, which must lie within its bound: UTF-8 is at
// most three times as long as GB text, GB2312 no longer than its UTF-8 source.
void CheckGb(const std::string& text) {
    char* out = nullptr;
    if (AnsiToUtf8(text.c_str(), out) == 0) {
        if (std::strlen(out) > 3 * text.size()) std::abort();
        std::free(out);
    }
    out = nullptr;
    if (Utf8ToAnsi(text.c_str(), out) == 0) {
        if (std::strlen(out) > text.size()) std::abort();
        std::free(out);
    }
}

void CheckReplace(const std::string& bytes) {
    // The first third is the text, then what to find, then its replacement.
    const std::size_t third = bytes.size() / 3;
    std::wstring text = ZQStringHelper::UTF8ToWide(bytes.substr(0, third));
    std::wstring find = ZQStringHelper::UTF8ToWide(bytes.substr(third, third));
    std::wstring replacement = ZQStringHelper::UTF8ToWide(bytes.substr(2 * third));
    ZQStringConverter converter(text.data());
    converter.ReplaceTo(find.data(), replacement.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string text = bytes.substr(0, bytes.find('\0'));
    CheckCodec(bytes);
    CheckGb(text);
    _atoi64(text.c_str());
    CheckReplace(text);
    return 0;
}
