#include "core/zq_base/string/string_helper.h"

#include <array>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "core/zq_base/string/utf8_codec.h"

namespace libzq::core {
namespace {

// Bytes UTF8ToUrl copies: letters, digits and the 18 punctuation characters.
constexpr std::array<bool, 256> MakeUnescapedTable() {
    std::array<bool, 256> table{};
    for (int c = '0'; c <= '9'; ++c) table[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
    // The view stops before the literal's NUL, so byte 0 stays false and is escaped as "%00".
    for (unsigned char c : std::string_view("!$&'()*+,-./:=@\\_~")) table[c] = true;
    return table;
}
constexpr std::array<bool, 256> kUnescaped = MakeUnescapedTable();

}  // namespace

std::wstring ZQStringHelper::AnsiToWide(std::string text) {
    const std::size_t n = text.size();
    if (n == 0) return std::wstring();
    // n + 1 so that mbstowcs always has room for its terminator; the result
    // keeps exactly n characters, the NULs after the converted ones included.
    std::wstring wide(n + 1, L'\0');
    // In a UTF-8 locale the two bytes C3 A9 give one character, so the result is U+00E9 followed
    // by one NUL.
    std::mbstowcs(wide.data(), text.c_str(), n);
    wide.resize(n);
    return wide;
}

std::string ZQStringHelper::WideToAnsi(std::wstring text) {
    const std::size_t n = text.size();
    if (n == 0) return std::string();
    std::string narrow(n, '\0');
    std::wcstombs(narrow.data(), text.c_str(), n);
    return narrow;
}

std::wstring ZQStringHelper::UTF8ToWide(std::string text) {
    // Counted first, so that the result is allocated once at its own length.
    const std::size_t length = utf8::DecodedUtf8Length(text.data(), text.size());
    std::wstring wide(length, L'\0');
    utf8::DecodeUtf8(text.data(), text.size(), wide.data(), length);
    return wide;
}

std::string ZQStringHelper::WideToUTF8(std::wstring text) {
    // Sized once, with the encoder's slack, then cut to the text: shrinking
    // keeps the buffer.
    const std::size_t size = utf8::EncodedUtf8Size(text.data(), text.size());
    // The encoder stores up to 16 bytes at once but advances only by the bytes it keeps, so its
    // last store can run past `size`.
    std::string narrow(size + utf8::kEncodeSlack, '\0');
    utf8::EncodeUtf8(text.data(), text.size(), narrow.data());
    narrow.resize(size);
    return narrow;
}

std::string ZQStringHelper::UTF8ToAnsi(std::string text) {
    std::wstring wide = UTF8ToWide(std::move(text));
    if (wide.empty()) return std::string();
    return WideToAnsi(std::move(wide));
}

std::string ZQStringHelper::AnsiToUTF8(std::string text) {
    std::wstring wide = AnsiToWide(std::move(text));
    if (wide.empty()) return std::string();
    return WideToUTF8(std::move(wide));
}

std::string ZQStringHelper::UrlToUTF8(std::string text) {
    std::string decoded;
    decoded.reserve(text.size());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        // An escape needs two characters after the '%'; a '%' nearer the end is copied as it
        // stands. "%41" gives 16 * 4 + 1 = 65, the letter A.
        if (text[i] == '%' && n - i > 2) {
            const int value = 16 * CharToDec(text[i + 1]) + CharToDec(text[i + 2]);
            decoded += static_cast<char>(static_cast<unsigned char>(value & 0xFF));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

short ZQStringHelper::CharToDec(char c) {
    if (c >= '0' && c <= '9') return static_cast<short>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<short>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<short>(c - 'A' + 10);
    // A character that is no hex digit yields its own code, so "%G1" makes 16 * 71 + 1 = 1137,
    // which UrlToUTF8 cuts to the byte 0x71.
    return static_cast<short>(static_cast<signed char>(c));
}

std::string ZQStringHelper::UTF8ToUrl(std::string text) {
    std::string encoded;
    encoded.reserve(text.size() * 3);
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (kUnescaped[byte]) {
            encoded += c;
        } else {
            // High nibble first: a space (0x20) becomes "%20". '%' is not in the table, so it
            // becomes "%25" and UrlToUTF8 restores it.
            encoded += '%';
            encoded += DecToChar(static_cast<short>(byte >> 4));
            encoded += DecToChar(static_cast<short>(byte & 0x0F));
        }
    }
    return encoded;
}

char ZQStringHelper::DecToChar(short value) {
    if (value >= 0 && value <= 9) return static_cast<char>('0' + value);
    if (value >= 10 && value <= 15) return static_cast<char>('A' + value - 10);
    return static_cast<char>(static_cast<unsigned char>(value & 0xFF));
}

}  // namespace libzq::core
