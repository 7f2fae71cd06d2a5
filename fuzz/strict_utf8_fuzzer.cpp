// The strict UTF-8 decoder on arbitrary bytes: it takes exactly what glibc's
// iconv takes as UTF-8, gives the same scalar values, and what it takes
// encodes back to the same bytes.
#include <iconv.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/zq_base/support/iconv_handle.h"
#include "core/zq_base/support/utf8.h"

namespace support = libzq::support;

namespace {

// The text's UTF-32 values by iconv; nullopt when iconv refuses it.
std::optional<std::u32string> IconvValues(const std::string& text) {
    static const support::IconvHandle converter("UTF-32LE", "UTF-8");
    if (!converter.valid()) std::abort();
    iconv(converter.get(), nullptr, nullptr, nullptr, nullptr);
    std::string in = text;
    std::u32string out(text.size(), U'\0');
    char* in_cursor = in.data();
    std::size_t in_left = in.size();
    char* out_cursor = reinterpret_cast<char*>(out.data());
    std::size_t out_left = out.size() * sizeof(char32_t);
    if (iconv(converter.get(), &in_cursor, &in_left, &out_cursor, &out_left) ==
        static_cast<std::size_t>(-1)) {
        return std::nullopt;
    }
    out.resize(out.size() - out_left / sizeof(char32_t));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::u32string> points = support::DecodeUtf8(text);
    if (points != IconvValues(text)) std::abort();
    if (points) {
        std::string again;
        for (char32_t c : *points) {
            if (!support::AppendUtf8(c, &again)) std::abort();
        }
        if (again != text) std::abort();
    }
    return 0;
}
