// The strict UTF-8 codec that file names and tag texts go through.
#include "core/zq_base/support/utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/zq_base/network/file_path.h"
#include "core/zq_base/string/utf8_codec.h"

namespace {

namespace support = libzq::support;
using namespace std::string_literals;

// One row of the decoding table. A `points` of nullopt means the bytes must be refused, which
// differs from the empty text, a success that yields an empty string.
struct DecodeCase {
    const char* name;
    // Holds a NUL only when built from an `s` literal: "a\0b"s is three bytes, while the plain
    // literal would stop at the "a".
    std::string bytes;
    std::optional<std::u32string> points;
};

TEST(StrictUtf8Test, DecodesWellFormedTextAndRefusesEverythingElse) {
    // Rows sit on both sides of each limit. E0 A0 80 is U+0800, the lowest three-byte value, while
    // E0 9F BF would give 0x7FF, which fits in two bytes and so is refused as overlong.
    const std::vector<DecodeCase> cases = {
        {"empty", "", U""},
        {"ascii with a NUL", "a\0b"s, U"a\0b"s},
        {"two-byte bounds", "\xC2\x80\xDF\xBF", U"\u0080\u07FF"},
        {"three-byte bounds", "\xE0\xA0\x80\xEF\xBF\xBF", U"\u0800\uFFFF"},
        {"around the surrogates", "\xED\x9F\xBF\xEE\x80\x80", U"\uD7FF\uE000"},
        {"four-byte bounds", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", U"\U00010000\U0010FFFF"},
        {"stray continuation", "a\x80", std::nullopt},
        {"overlong two bytes", "\xC0\x80", std::nullopt},
        {"overlong two bytes, highest", "\xC1\xBF", std::nullopt},
        {"overlong three bytes", "\xE0\x9F\xBF", std::nullopt},
        {"overlong three bytes of U+00E9", "\xE0\x83\xA9", std::nullopt},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", std::nullopt},
        {"first surrogate", "\xED\xA0\x80", std::nullopt},
        {"last surrogate", "\xED\xBF\xBF", std::nullopt},
        {"past U+10FFFF", "\xF4\x90\x80\x80", std::nullopt},
        {"four-byte lead F7", "\xF7\xBF\xBF\xBF", std::nullopt},
        {"five-byte form", "\xF8\x88\x80\x80\x80", std::nullopt},
        {"FE and FF", "\xFE\xFF", std::nullopt},
        {"cut short by the end", "a\xE2\x82", std::nullopt},
        {"cut short by ASCII",
         "\xE2\x82"
         "a",
         std::nullopt},
        {"cut short by a lead", "\xC3\xC3\xA9", std::nullopt},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A refusal has to cover the whole text: for "a\x80", returning the leading "a" would fail
        // the row.
        EXPECT_EQ(support::DecodeUtf8(c.bytes), c.points);
    }
}

// Every scalar value encodes to the bytes the string helper's codec gives it
// (the two agree where both apply) and decodes back to itself.
TEST(StrictUtf8Test, EveryScalarValueRoundTrips) {
    std::u32string all;
    // The same values for the other codec, which takes wchar_t. The cast keeps values past 0xFFFF
    // only where wchar_t has 32 bits.
    std::wstring wide;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (!support::IsScalarValue(c)) continue;
        all += c;
        wide += static_cast<wchar_t>(c);
    }
    std::string encoded;
    for (char32_t c : all)
        ASSERT_TRUE(support::AppendUtf8(c, &encoded)) << static_cast<unsigned>(c);

    namespace lenient = libzq::core::utf8;
    // Sized with slack for the encoder, then cut to the count it returns, so the spare bytes stay
    // out of the comparison.
    std::string expected(lenient::EncodedUtf8Size(wide.data(), wide.size()) + lenient::kEncodeSlack,
                         '\0');
    expected.resize(lenient::EncodeUtf8(wide.data(), wide.size(), expected.data()));
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings on a failure, and
    // each runs to over four million bytes.
    EXPECT_TRUE(encoded == expected);
    EXPECT_TRUE(support::DecodeUtf8(encoded) == all);
}

TEST(StrictUtf8Test, NoScalarValueAppendsNothing) {
    // Both ends of the surrogate range, the first value past U+10FFFF and the largest char32_t.
    for (char32_t c :
         {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
        SCOPED_TRACE(static_cast<unsigned>(c));
        // Starting with text shows that a refusal leaves earlier output intact, which an empty
        // string could not.
        std::string out = "kept";
        EXPECT_FALSE(support::AppendUtf8(c, &out));
        EXPECT_EQ(out, "kept");
    }
}

// The downloader's file names: UTF-8, with '?' for what is no scalar value.
TEST(StrictUtf8Test, NarrowPathMarksWhatIsNoScalarValue) {
    // 0xD800, 0x110000 and -1 each become one '?', while 0xE9 becomes C3 A9 and 0x1F600 becomes F0
    // 9F 98 80.
    const std::wstring path = {L'/',
                               L't',
                               static_cast<wchar_t>(0xE9),
                               static_cast<wchar_t>(0xD800),
                               static_cast<wchar_t>(0x1F600),
                               static_cast<wchar_t>(0x110000),
                               static_cast<wchar_t>(-1)};
    EXPECT_EQ(libzq::core::net::NarrowPath(path), "/t\xC3\xA9?\xF0\x9F\x98\x80??");
}

}  // namespace
