/*
 * Converts between code points and UTF-8 bytes, one character at a time in each direction.
 * Decoding classifies the lead byte through a small table of ranges, folds in the continuation
 * bytes six bits at a time, then checks the finished value. One bad sequence discards the whole
 * result, so callers get complete text or nothing.
 */
#include "core/zq_base/support/utf8.h"

namespace libzq::support {
namespace {

// What a lead byte says about its sequence: the bytes after it, the payload
// bits it carries and the least value that needs this many bytes.
struct Lead {
    std::size_t continuations = 0;
    unsigned char payload = 0;
    char32_t least = 0;
};

std::optional<Lead> MultiByteLead(unsigned char byte) {
    if (byte >= 0xC0 && byte <= 0xDF) return Lead{1, 0x1F, 0x80};
    if (byte >= 0xE0 && byte <= 0xEF) return Lead{2, 0x0F, 0x800};
    if (byte >= 0xF0 && byte <= 0xF7) return Lead{3, 0x07, 0x10000};
    return std::nullopt;
}

}  // namespace

bool AppendUtf8(char32_t c, std::string* out) {
    // Checked before anything is written, so a refused value leaves the string as it was.
    if (!IsScalarValue(c)) return false;
    if (c < 0x80) {
        *out += static_cast<char>(c);
    } else if (c < 0x800) {
        *out += static_cast<char>(0xC0 | (c >> 6));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out += static_cast<char>(0xE0 | (c >> 12));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (c >> 18));
        *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return true;
}

std::optional<std::u32string> DecodeUtf8(std::string_view text) {
    std::u32string points;
    // Each point takes at least one byte, so the byte count is an upper bound.
    points.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            points += static_cast<char32_t>(byte);
            ++i;
            continue;
        }
        const std::optional<Lead> lead = MultiByteLead(byte);
        // The bytes left include the lead itself: E2 82 at the end leaves 2, which is not more
        // than the 2 continuations needed, so it is refused before any read past the end.
        if (!lead || text.size() - i <= lead->continuations) return std::nullopt;
        char32_t point = byte & lead->payload;
        for (std::size_t k = 1; k <= lead->continuations; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if (!IsUtf8Continuation(next)) return std::nullopt;
            // E2 82 AC gives 0x2, then 0x82, then 0x20AC.
            point = (point << 6) | (next & 0x3F);
        }
        // Rejects what the lead ranges let through: C0 80 decodes to 0, below 0x80, and F7 leads
        // can exceed U+10FFFF.
        if (point < lead->least || !IsScalarValue(point)) return std::nullopt;
        points += point;
        i += 1 + lead->continuations;
    }
    return points;
}

}  // namespace libzq::support
