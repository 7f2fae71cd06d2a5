#ifndef ZQ_BASE_STRING_STRING_HELPER_H
#define ZQ_BASE_STRING_STRING_HELPER_H

#include <string>

#include "core/zq_base/export.h"

namespace libzq::core {

// Conversions between three forms of text, and URL percent coding:
//   Ansi   a std::string in the multibyte encoding of the process's current
//          LC_CTYPE locale, as the process has set it (never set here);
//   wide   a std::wstring of 32-bit wchar_t, one character per element;
//   UTF-8  a std::string of UTF-8 bytes.
// The UTF-8 coding is lenient: five- and six-byte forms, overlong forms and
// surrogate values pass both ways. No function reports an error; an empty
// input gives an empty result. All may run on any thread at once; the Ansi
// ones follow whatever locale is in force during the call.
class ZQ_EXPORT ZQStringHelper {
public:
    // Locale multibyte to wide. The result always has exactly as many
    // characters as `text` has bytes: the converted characters, then NUL
    // characters. Conversion stops at a NUL byte or at the first sequence the
    // locale rejects.
    static std::wstring AnsiToWide(std::string text);

    // Wide to locale multibyte. The result always has exactly as many bytes as
    // `text` has characters: the converted bytes, then NUL bytes. Conversion
    // stops at a NUL character, at a character the locale cannot represent,
    // and at the first character whose form does not fit in the bytes left,
    // so a longer multibyte form is cut at a character boundary.
    static std::string WideToAnsi(std::wstring text);

    // Decodes every byte, NUL included. A completed sequence of 1 to 6 bytes
    // gives its value whatever it is. A stray continuation byte, a two- or
    // three-byte lead inside a sequence, and a sequence unfinished at the end
    // give U+FFFD; an ASCII byte or a four- to six-byte lead cuts a pending
    // sequence short without one; FE and FF are skipped.
    static std::wstring UTF8ToWide(std::string text);

    // Encodes each character, taken as a signed 32-bit value, in 1 to 6 bytes.
    // Negative values (top bit set) give their low eight bits as one byte.
    static std::string WideToUTF8(std::wstring text);

    // WideToAnsi of UTF8ToWide: one byte for each decoded character.
    static std::string UTF8ToAnsi(std::string text);

    // WideToUTF8 of AnsiToWide, the NUL characters AnsiToWide adds included.
    static std::string AnsiToUTF8(std::string text);

    // Percent-decoding: '%' with two bytes after it becomes the byte
    // 16 * CharToDec(first) + CharToDec(second), modulo 256; a '%' with fewer
    // bytes after it, '+' and every other byte are copied. The result need not
    // be valid UTF-8.
    static std::string UrlToUTF8(std::string text);

    // 0-9 for '0'-'9', 10-15 for 'a'-'f' and 'A'-'F'; any other character
    // gives its own code as a signed value.
    static short CharToDec(char c);

    // Percent-encoding with uppercase hexadecimal digits. Copied unchanged:
    // letters, digits and ! $ & ' ( ) * + , - . / : = @ \ _ ~; every other
    // byte becomes %XX.
    static std::string UTF8ToUrl(std::string text);

    // '0'-'9' for 0-9 and 'A'-'F' for 10-15; any other value gives the
    // character whose code is its low eight bits.
    static char DecToChar(short value);
};

}  // namespace libzq::core

#endif  // ZQ_BASE_STRING_STRING_HELPER_H
