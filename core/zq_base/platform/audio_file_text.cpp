/*
 * Converts the 8-bit texts of a tag to UTF-8, choosing once for the whole tag between GB18030 and
 * Latin-1. EightBitTextsToUtf8 asks ReadsAsChinese, which tests the byte pattern of each text with
 * ShapeOf and then decodes it to see which characters come out. The verdict applies to all the
 * texts, so on the Chinese route each one is decoded twice, once to judge and once for the result.
 */
#include "core/zq_base/platform/audio_file_text.h"

#include <cstdint>

#include "core/zq_base/support/iconv_handle.h"
#include "core/zq_base/support/utf8.h"

namespace libzq::platform::tag_text {
namespace {

bool InRange(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

unsigned char ByteAt(std::string_view text, std::size_t index) {
    // Plain char may be signed, in which case 0xA1 would compare as a negative number and miss
    // every range.
    return static_cast<unsigned char>(text[index]);
}

bool IsCjkCharacter(char32_t point) {
    return (point >= 0x3000 && point <= 0x303f) ||  // CJK symbols and punctuation
           (point >= 0x3400 && point <= 0x4dbf) ||  // ideographs, extension A
           (point >= 0x4e00 && point <= 0x9fff) ||  // unified ideographs
           (point >= 0xf900 && point <= 0xfaff) ||  // compatibility ideographs
           (point >= 0xff00 && point <= 0xffef) ||  // half-width and full-width forms
           (point >= 0x20000 && point <= 0x3ffff);  // the ideographic planes
}

bool IsPairAt(std::string_view text, std::size_t i) {
    return i + 1 < text.size() && InRange(ByteAt(text, i), 0xa1, 0xfe) &&
           InRange(ByteAt(text, i + 1), 0xa1, 0xfe);
}

// The second byte is an ASCII digit, outside the pair range, so no position can match both this
// and IsPairAt.
bool IsFourByteSequenceAt(std::string_view text, std::size_t i) {
    return i + 3 < text.size() && InRange(ByteAt(text, i), 0x81, 0xfe) &&
           InRange(ByteAt(text, i + 1), 0x30, 0x39) && InRange(ByteAt(text, i + 2), 0x81, 0xfe) &&
           InRange(ByteAt(text, i + 3), 0x30, 0x39);
}

// Whether every byte of 0x80 or above in `text` is part of a pair or a
// four-byte sequence, and whether two pairs stand in a row somewhere.
struct Shape {
    bool chinese_bytes = true;
    bool two_pairs_in_a_row = false;
};

// Latin-1 "Größe" is 47 72 F6 DF 65: F6 DF counts as one pair, then 65 resets the run, so the
// bytes pass but two pairs in a row are not found.
Shape ShapeOf(std::string_view text) {
    Shape shape;
    int pairs_in_a_row = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (ByteAt(text, i) < 0x80) {
            pairs_in_a_row = 0;
            ++i;
        } else if (IsPairAt(text, i)) {
            if (++pairs_in_a_row >= 2) shape.two_pairs_in_a_row = true;
            i += 2;
        } else if (IsFourByteSequenceAt(text, i)) {
            pairs_in_a_row = 0;
            i += 4;
        } else {
            // The scan stops here, so two_pairs_in_a_row means something only while chinese_bytes
            // is true.
            shape.chinese_bytes = false;
            return shape;
        }
    }
    return shape;
}

bool GivesOnlyCjkCharacters(std::string_view text) {
    std::optional<std::string> decoded = Gb18030ToUtf8(text);
    if (!decoded) return false;
    std::optional<std::u32string> points = support::DecodeUtf8(*decoded);
    if (!points) return false;
    for (char32_t point : *points) {
        // ASCII is let through, so a text without any high bytes neither supports nor spoils the
        // verdict.
        if (point >= 0x80 && !IsCjkCharacter(point)) return false;
    }
    return true;
}

}  // namespace

bool IsUtf8(std::string_view bytes) { return support::DecodeUtf8(bytes).has_value(); }

std::string Latin1ToUtf8(std::string_view bytes) {
    std::string text;
    // Bytes of 0x80 and above take two bytes in UTF-8, which makes twice the input the upper
    // bound.
    text.reserve(bytes.size() * 2);
    // Every byte value is a scalar value, so each one appends.
    for (char byte : bytes) support::AppendUtf8(static_cast<unsigned char>(byte), &text);
    return text;
}

std::optional<std::string> Gb18030ToUtf8(std::string_view bytes) {
    support::IconvHandle converter("UTF-8", "GB18030");
    if (!converter.valid()) return std::nullopt;
    // iconv takes a pointer to non-const characters, hence the copy.
    std::string in(bytes);
    // No GB18030 sequence gives more than four bytes of UTF-8 per byte.
    std::string out(bytes.size() * 4, '\0');
    char* in_pointer = in.data();
    std::size_t in_left = in.size();
    char* out_pointer = out.data();
    std::size_t out_left = out.size();
    if (iconv(converter.get(), &in_pointer, &in_left, &out_pointer, &out_left) ==
            static_cast<std::size_t>(-1) ||
        in_left != 0) {
        return std::nullopt;
    }
    // iconv lowers out_left by what it writes. Two pairs that give three-byte characters use 6 of
    // 16 bytes, leaving 10, and 16 - 10 = 6.
    out.resize(out.size() - out_left);
    return out;
}

// One unfit text rejects the whole tag, while a single run of two pairs in any text is enough to
// carry shorter ones. An empty list gives false.
bool ReadsAsChinese(const std::vector<std::string>& texts) {
    bool two_pairs_in_a_row = false;
    for (const std::string& text : texts) {
        const Shape shape = ShapeOf(text);
        if (!shape.chinese_bytes || !GivesOnlyCjkCharacters(text)) return false;
        two_pairs_in_a_row = two_pairs_in_a_row || shape.two_pairs_in_a_row;
    }
    return two_pairs_in_a_row;
}

std::vector<std::string> EightBitTextsToUtf8(const std::vector<std::string>& texts) {
    const bool chinese = ReadsAsChinese(texts);
    std::vector<std::string> converted;
    converted.reserve(texts.size());
    for (const std::string& text : texts) {
        std::optional<std::string> decoded;
        if (chinese) decoded = Gb18030ToUtf8(text);
        // Falls back to Latin-1 for a text that did not decode, so the result keeps one entry per
        // input, in the same order.
        converted.push_back(decoded ? std::move(*decoded) : Latin1ToUtf8(text));
    }
    return converted;
}

}  // namespace libzq::platform::tag_text
