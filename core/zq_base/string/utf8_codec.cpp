#include "core/zq_base/string/utf8_codec.h"

#include <cstdint>
#include <cstring>

namespace libzq::core::utf8 {
namespace {

constexpr wchar_t kReplacement = 0xFFFD;

// Encoded length of one character, by signed value.
inline std::size_t EncodedLength(std::int32_t x) {
    if (x <= 0x7F) return 1;
    if (x <= 0x7FF) return 2;
    if (x <= 0xFFFF) return 3;
    if (x <= 0x1FFFFF) return 4;
    if (x <= 0x3FFFFFF) return 5;
    return 6;
}

// Lead-byte marks and payload masks by encoded length (index 2..6).
constexpr unsigned char kLeadMark[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

inline bool AllAscii8(const unsigned char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return (word & 0x8080808080808080ULL) == 0;
}

}  // namespace

std::size_t DecodeUtf8(const char* in, std::size_t size, wchar_t* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(in);
    const unsigned char* const end = p + size;
    wchar_t* o = out;
    int pending = 0;
    std::uint32_t value = 0;
    while (p != end) {
        if (pending == 0) {
            // Runs of ASCII dominate most texts: widen them eight bytes at a time.
            while (end - p >= 8 && AllAscii8(p)) {
                for (int i = 0; i < 8; ++i) o[i] = p[i];
                o += 8;
                p += 8;
            }
            if (p == end) break;
        }
        const unsigned b = *p++;
        if (b < 0x80) {
            *o++ = static_cast<wchar_t>(b);
            pending = 0;
            value = 0;
        } else if (b < 0xC0) {
            if (pending == 0) {
                *o++ = kReplacement;
            } else {
                value = (value << 6) | (b & 0x3F);
                if (--pending == 0) {
                    *o++ = static_cast<wchar_t>(value);
                    value = 0;
                }
            }
        } else if (b < 0xF0) {
            if (pending != 0) {
                // A two- or three-byte lead inside a sequence starts nothing.
                *o++ = kReplacement;
                pending = 0;
                value = 0;
            } else if (b < 0xE0) {
                value = b & 0x1F;
                pending = 1;
            } else {
                value = b & 0x0F;
                pending = 2;
            }
        } else if (b < 0xF8) {
            value = b & 0x07;
            pending = 3;
        } else if (b < 0xFC) {
            value = b & 0x03;
            pending = 4;
        } else if (b < 0xFE) {
            value = b & 0x01;
            pending = 5;
        }
        // FE and FF are skipped; a pending sequence goes on with the next byte.
    }
    if (pending != 0) *o++ = kReplacement;
    return static_cast<std::size_t>(o - out);
}

std::size_t EncodedUtf8Size(const wchar_t* in, std::size_t count) {
    std::size_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        total += EncodedLength(static_cast<std::int32_t>(in[i]));
    }
    return total;
}

std::size_t EncodeUtf8(const wchar_t* in, std::size_t count, char* out) {
    auto* o = reinterpret_cast<unsigned char*>(out);
    for (std::size_t i = 0; i < count; ++i) {
        const auto x = static_cast<std::int32_t>(in[i]);
        if (x <= 0x7F) {
            *o++ = static_cast<unsigned char>(x & 0xFF);
            continue;
        }
        const auto bits = static_cast<std::uint32_t>(x);
        const std::size_t length = EncodedLength(x);
        // Continuation bytes from the last backwards, six bits each.
        for (std::size_t k = length - 1; k > 0; --k) {
            o[k] = static_cast<unsigned char>(0x80 | ((bits >> (6 * (length - 1 - k))) & 0x3F));
        }
        o[0] = static_cast<unsigned char>(kLeadMark[length] | (bits >> (6 * (length - 1))));
        o += length;
    }
    return static_cast<std::size_t>(o - reinterpret_cast<unsigned char*>(out));
}

}  // namespace libzq::core::utf8
