// The text routines on arbitrary bytes: decoding, percent coding, the GB conversions,
// number parsing and in-place replacement must neither crash nor read out of bounds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <memory>
#include <string>

#include "core/zq_base/string/string_converter.h"
#include "core/zq_base/string/string_helper.h"
#include "core/zq_base/string/string_windowsfun.h"
#include "core/zq_base/string/utf8_codec.h"

using libzq::core::ZQStringConverter;
using libzq::core::ZQStringHelper;
namespace utf8 = libzq::core::utf8;

namespace {

// Every decoding path gives what the table alone gives, and stores nothing
// past the room its count sized (an exact allocation, for the sanitizer).
void CheckDecoders(const std::string& bytes, const std::wstring& wide) {
    std::wstring by_table(bytes.size(), L'\0');
    by_table.resize(utf8::DecodeUtf8ByTable(bytes.data(), bytes.size(), by_table.data()));
    if (wide != by_table) std::abort();
    for (const utf8::Kernels kernels : {utf8::Kernels::kBest, utf8::Kernels::kPortable}) {
        const std::size_t length = utf8::DecodedUtf8Length(bytes.data(), bytes.size(), kernels);
        if (length != by_table.size()) std::abort();
        const auto out = std::make_unique<wchar_t[]>(length);
        if (utf8::DecodeUtf8(bytes.data(), bytes.size(), out.get(), length, kernels) != length ||
            by_table.compare(0, length, out.get(), length) != 0) {
            std::abort();
        }
    }
}

// The text as UTF-8 through the given encoder paths.
std::string Encode(const std::wstring& wide, utf8::Kernels kernels) {
    const std::size_t size = utf8::EncodedUtf8Size(wide.data(), wide.size(), kernels);
    std::string bytes(size + utf8::kEncodeSlack, '\0');
    if (utf8::EncodeUtf8(wide.data(), wide.size(), bytes.data(), kernels) != size) std::abort();
    bytes.resize(size);
    return bytes;
}

void CheckCodec(const std::string& bytes) {
    const std::wstring wide = ZQStringHelper::UTF8ToWide(bytes);
    CheckDecoders(bytes, wide);
    // The encoder's vector kernels write what its portable blocks write.
    if (Encode(wide, utf8::Kernels::kBest) != Encode(wide, utf8::Kernels::kPortable)) std::abort();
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
