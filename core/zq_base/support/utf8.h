#ifndef ZQ_BASE_SUPPORT_UTF8_H
#define ZQ_BASE_SUPPORT_UTF8_H

// Well-formed UTF-8 (RFC 3629) for text that leaves or enters the library as
// real UTF-8: file names, tag texts, title rules. The string helper keeps its
// own lenient rules (string/utf8_codec.h); these take nothing but scalar values.

#include <optional>
#include <string>
#include <string_view>

namespace libzq::support {

// True for a Unicode scalar value: at most U+10FFFF and no surrogate.
constexpr bool IsScalarValue(char32_t c) { return c < 0xD800 || (c >= 0xE000 && c <= 0x10FFFF); }

// True for a continuation byte (10xxxxxx), which never starts a character.
constexpr bool IsUtf8Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Appends the one to four bytes of `c` to `out`. False, appending nothing,
// when `c` is no scalar value.
bool AppendUtf8(char32_t c, std::string* out);

// The scalar values of `text`; nullopt unless all of it is well-formed UTF-8:
// no stray or missing continuation byte, no overlong form, no surrogate and
// nothing past U+10FFFF.
std::optional<std::u32string> DecodeUtf8(std::string_view text);

}  // namespace libzq::support

#endif  // ZQ_BASE_SUPPORT_UTF8_H
