/*
 * Checks ZQStringHelper's conversions against tables of inputs and exact outputs. The locale
 * conversions depend on the process-wide C locale, so the tests that use them hold a ScopedLocale
 * while they convert. The table loops pass both sides through Hex or HexWide, which makes embedded
 * NULs and bad bytes visible in a failure. The tables expect a signed 32-bit wchar_t.
 */
#include "core/zq_base/string/string_helper.h"

#include <gtest/gtest.h>

#include <string>

#include "support/scoped_locale.h"

namespace {

using libzq::core::ZQStringHelper;
using namespace std::string_literals;

constexpr char kGb18030Locale[] = "zh_CN.GB18030";

// Shows a byte string as hexadecimal pairs, so failures are readable.
std::string Hex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type keeps bytes from 80 up positive; as a negative char, E9 would make b >> 4
    // index before the digits.
    for (unsigned char b : bytes) {
        if (!out.empty()) out += ' ';
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

std::string HexWide(const std::wstring& text) {
    std::string out;
    char unit[16];
    for (wchar_t c : text) {
        // The longest output is a space, U+, eight digits and the NUL, 12 bytes, so unit is large
        // enough. The cast shows a negative wchar_t as its bit pattern: -1 prints as U+FFFFFFFF.
        std::snprintf(unit, sizeof unit, "%sU+%04X", out.empty() ? "" : " ",
                      static_cast<unsigned>(c));
        out += unit;
    }
    return out;
}

TEST(StringHelperTest, EmptyInputGivesEmptyResult) {
    zq_test::ScopedLocale utf8("C.UTF-8");
    ASSERT_TRUE(utf8.ok());
    EXPECT_EQ(ZQStringHelper::AnsiToWide(""), L"");
    EXPECT_EQ(ZQStringHelper::WideToAnsi(L""), "");
    EXPECT_EQ(ZQStringHelper::UTF8ToWide(""), L"");
    EXPECT_EQ(ZQStringHelper::WideToUTF8(L""), "");
    EXPECT_EQ(ZQStringHelper::UTF8ToAnsi(""), "");
    EXPECT_EQ(ZQStringHelper::AnsiToUTF8(""), "");
    EXPECT_EQ(ZQStringHelper::UrlToUTF8(""), "");
    EXPECT_EQ(ZQStringHelper::UTF8ToUrl(""), "");
}

// Each continuation byte adds six bits: E4 B8 AD is 0x4 << 12 | 0x38 << 6 | 0x2D, which is 4E2D.
// The rows also pin down which broken sequences yield U+FFFD and which yield nothing, so a change
// in how the decoder recovers shows up here.
TEST(StringHelperTest, UTF8ToWideFollowsTheDecoderTable) {
    struct Case {
        std::string utf8;
        std::wstring wide;
    } cases[] = {
        {"abc", L"abc"},
        {"\xC3\xA9", L"\u00E9"},
        {"\xC3", L"\uFFFD"},                              // unfinished at the end
        {"\xC3\x41", L"A"},                               // cut short by ASCII: nothing for it
        {"\xE4\xB8\xC3\xA9", L"\uFFFD\uFFFD"},            // a two-byte lead inside a sequence
        {"\xE4\xB8\xE4\xB8\xAD", L"\uFFFD\uFFFD\uFFFD"},  // a three-byte lead starts nothing
        {"\xE4\xF0\x9F\x98\x80", L"\U0001F600"},          // a four-byte lead starts afresh
        {"\xE4\xB8\xFE\xAD", L"\u4E2D"},                  // FE is skipped inside a sequence
        {"\xFE", L""},
        {"\xFF"
         "a",
         L"a"},
        {"\x80", L"\uFFFD"},
        {"a\xBF"
         "b",
         L"a\uFFFDb"},
        {"\xC0\x80", L"\0"s},  // overlong forms pass
        {"\xE0\x80\xAF", L"/"},
        {"\xED\xA0\x80", L"\xD800"},  // surrogates pass
        {"\xF4\x90\x80\x80", L"\x110000"},
        {"\xF8\x88\x80\x80\x80", L"\x200000"},
        {"\xFD\xBF\xBF\xBF\xBF\xBF", L"\x7FFFFFFF"},
        {"\xF8\xF0\x9F\x98\x80", L"\U0001F600"},
        {"\xFC\x80", L"\uFFFD"},
        {"a\0b"s, L"a\0b"s},
        {"\xF0\x9F\x98", L"\uFFFD"},
        {"x\xF0\x9F\x98", L"x\uFFFD"},
        {"\xE4\xB8\xAD\xE6\x96\x87", L"\u4E2D\u6587"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.utf8));
        EXPECT_EQ(HexWide(ZQStringHelper::UTF8ToWide(c.utf8)), HexWide(c.wide));
    }
}

// Rows on both sides of a limit show where the encoding grows: 7F takes one byte and 80 two, 7FF
// two and 800 three, 1FFFFF four and 200000 five. U+20AC becomes E0 | 02, 80 | 02 and 80 | 2C,
// which is E2 82 AC.
TEST(StringHelperTest, WideToUTF8FollowsTheEncoderTable) {
    struct Case {
        std::wstring wide;
        std::string utf8;
    } cases[] = {
        {L"abc", "abc"},
        {L"\u00E9", "\xC3\xA9"},
        {L"\x7F\x80\x7FF\x800", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80"},
        {L"\u20AC", "\xE2\x82\xAC"},
        {L"\U0001F600", "\xF0\x9F\x98\x80"},
        {L"\x110000", "\xF4\x90\x80\x80"},
        {L"\x1FFFFF", "\xF7\xBF\xBF\xBF"},
        {L"\x200000", "\xF8\x88\x80\x80\x80"},
        {L"\x3FFFFFF", "\xFB\xBF\xBF\xBF\xBF"},
        {L"\x4000000", "\xFC\x84\x80\x80\x80\x80"},
        {L"\x7FFFFFFF", "\xFD\xBF\xBF\xBF\xBF\xBF"},
        {std::wstring(1, static_cast<wchar_t>(0x80000000u)), "\0"s},  // negative: low byte
        {std::wstring(1, static_cast<wchar_t>(0xFFFFFFFFu)), "\xFF"},
        {std::wstring(1, static_cast<wchar_t>(0x800000E9u)), "\xE9"},
        {L"\xD800", "\xED\xA0\x80"},
        {L"a\0b"s, "a\0b"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(HexWide(c.wide));
        EXPECT_EQ(Hex(ZQStringHelper::WideToUTF8(c.wide)), Hex(c.utf8));
    }
}

// Rows of the locale conversions, checked the same way in every locale.
struct ToWide {
    // The result has as many wide characters as this has bytes, padded with NULs: C3 A9 gives
    // U+00E9 and one NUL. The rows need the s suffix to keep those NULs.
    std::string ansi;
    std::wstring wide;
};
struct ToAnsi {
    // Here the result has one byte for each wide character, and a character that does not fit is
    // left out whole: U+00E9 with an a after it has room for C3 A9, and the a is lost.
    std::wstring wide;
    std::string ansi;
};

template <std::size_t N>
void ExpectAnsiToWide(const ToWide (&rows)[N]) {
    for (const ToWide& c : rows) {
        SCOPED_TRACE(Hex(c.ansi));
        EXPECT_EQ(HexWide(ZQStringHelper::AnsiToWide(c.ansi)), HexWide(c.wide));
    }
}

template <std::size_t N>
void ExpectWideToAnsi(const ToAnsi (&rows)[N]) {
    for (const ToAnsi& c : rows) {
        SCOPED_TRACE(HexWide(c.wide));
        EXPECT_EQ(Hex(ZQStringHelper::WideToAnsi(c.wide)), Hex(c.ansi));
    }
}

TEST(StringHelperTest, LocaleConversionsInUtf8KeepTheExactLengths) {
    zq_test::ScopedLocale utf8("C.UTF-8");
    ASSERT_TRUE(utf8.ok());
    const ToWide to_wide[] = {
        {"abc", L"abc"},
        {"\xC3\xA9", L"\u00E9\0"s},
        {"h\xC3\xA9\xE4\xB8\xAD", L"h\u00E9\u4E2D\0\0\0"s},
        {"ab\xFF"
         "cd",
         L"ab\0\0\0"s},  // stops at the sequence the locale rejects
        {"\xFF\xFF", L"\0\0"s},
        {"a\0b"s, L"a\0\0"s},  // stops at the NUL byte
    };
    ExpectAnsiToWide(to_wide);
    const ToAnsi to_ansi[] = {
        {L"abc", "abc"},
        {L"\u00E9", "\0"s},  // its two bytes do not fit in one
        {L"\u00E9a", "\xC3\xA9"},
        {L"a\u00E9", "a\0"s},
        {L"\u4E2D\0\0"s, "\xE4\xB8\xAD"},
        {L"a\0b"s, "a\0\0"s},
        {L"a\xD800"
         L"bcd",
         "a\0\0\0\0"s},  // not representable: the conversion ends
    };
    ExpectWideToAnsi(to_ansi);
    // The lengths of both steps show: two bytes become U+00E9 and a NUL, and the NUL is encoded
    // too, hence three bytes.
    EXPECT_EQ(Hex(ZQStringHelper::AnsiToUTF8("\xC3\xA9")), "C3 A9 00");
    EXPECT_EQ(Hex(ZQStringHelper::UTF8ToAnsi("\xC3\xA9"
                                             "abc")),
              "C3 A9 61 62");
    EXPECT_EQ(Hex(ZQStringHelper::UTF8ToAnsi("\xC3\xA9")), "00");
    EXPECT_EQ(ZQStringHelper::UTF8ToAnsi("\xFE"), "");  // decodes to nothing
}

TEST(StringHelperTest, LocaleConversionsInGb18030KeepTheExactLengths) {
    zq_test::ScopedLocale gb(kGb18030Locale);
    // A missing GB18030 locale skips the test, whereas C.UTF-8 is required above. The check comes
    // first because a failed switch leaves the previous locale active.
    if (!gb.ok()) {
        GTEST_SKIP() << "locale " << kGb18030Locale
                     << " is not installed (scripts/install-deps makes it with localedef)";
    }
    const ToWide to_wide[] = {
        {"\xD6\xD0"
         "a",
         L"\u4E2D"
         L"a\0"s},
        {"\x81\x40", L"\u4E02\0"s},
        {"\x94\x39\xFC\x36", L"\U0001F600\0\0\0"s},
        {"a\x81", L"a\0"s},  // a cut two-byte character
    };
    ExpectAnsiToWide(to_wide);
    // U+1F600 takes four bytes, so it needs four wide characters of input: with abc after it there
    // is room for it alone, with ab only three NULs come out.
    const ToAnsi to_ansi[] = {
        {L"\u4E2D", "\0"s},
        {L"\u4E2D"
         L"a",
         "\xD6\xD0"},
        {L"a\u4E2D"
         L"b",
         "a\xD6\xD0"},
        {L"\U0001F600abc", "\x94\x39\xFC\x36"},
        {L"\U0001F600ab", "\0\0\0"s},
        {L"\u4E2D\0\0"s, "\xD6\xD0\0"s},
    };
    ExpectWideToAnsi(to_ansi);
    // UTF-8 through the GB18030 locale: one byte for each decoded character.
    EXPECT_EQ(Hex(ZQStringHelper::UTF8ToAnsi("\xE4\xB8\xAD"
                                             "ab")),
              "D6 D0 61");
    EXPECT_EQ(Hex(ZQStringHelper::AnsiToUTF8("\xD6\xD0"
                                             "a")),
              "E4 B8 AD 61 00");
}

// The two characters after a percent sign count as 16 times the first value plus the second, cut
// to a byte, even when they are no hex digits: %4g is 64 + 103 = 167, or A7, and %zz is 2074, or
// 1A. With fewer than two characters left, the percent sign is copied.
TEST(StringHelperTest, UrlToUTF8) {
    struct Case {
        std::string url;
        std::string decoded;
    } cases[] = {
        {"%41%42", "AB"},
        {"%e9", "\xE9"},
        {"%E9", "\xE9"},
        {"a%00b", "a\0b"s},
        {"%4g", "\xA7"},
        {"%zz", "\x1A"},
        {"a+b", "a+b"},
        {"%", "%"},
        {"ab%", "ab%"},
        {"ab%4", "ab%4"},
        {"%%%41",
         "\x75"
         "41"},
        {"%C3%A9t%C3%A9", "\xC3\xA9t\xC3\xA9"},
        {"%\xFF\xFF", "\xEF"},  // (16 * -1 + -1) modulo 256
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(Hex(ZQStringHelper::UrlToUTF8(c.url)), Hex(c.decoded));
    }
}

// The 256 byte values go in one at a time; a byte that comes back unchanged joins copied, and the
// others must become a percent sign and two upper-case digits. Since b rises, the expected list
// must stay in byte order.
TEST(StringHelperTest, UTF8ToUrlCopiesOnlyItsOwnSet) {
    std::string copied;
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        const std::string encoded = ZQStringHelper::UTF8ToUrl(one);
        if (encoded == one) {
            copied += one;
        } else {
            char expected[4];
            std::snprintf(expected, sizeof expected, "%%%02X", b);
            EXPECT_EQ(encoded, expected) << "byte " << b;
        }
    }
    EXPECT_EQ(copied,
              "!$&'()*+,-./0123456789:=@ABCDEFGHIJKLMNOPQRSTUVWXYZ\\_"
              "abcdefghijklmnopqrstuvwxyz~");
    EXPECT_EQ(ZQStringHelper::UTF8ToUrl("a b\0;?#\xC3\xA9"s), "a%20b%00%3B%3F%23%C3%A9");
    // The round trip works because the percent sign itself is encoded, as %25, and so is not taken
    // for an escape on the way back.
    EXPECT_EQ(ZQStringHelper::UrlToUTF8(ZQStringHelper::UTF8ToUrl("50% off; \xE4\xB8\xAD?")),
              "50% off; \xE4\xB8\xAD?");
}

// Characters that are not hex digits come back as their own value, and numbers outside 0 to 15 as
// their low byte: G is 71, and 0x141 becomes 0x41, the letter A. The results -1 and -128 hold only
// where plain char is signed.
TEST(StringHelperTest, HexDigitValues) {
    EXPECT_EQ(ZQStringHelper::CharToDec('0'), 0);
    EXPECT_EQ(ZQStringHelper::CharToDec('9'), 9);
    EXPECT_EQ(ZQStringHelper::CharToDec('a'), 10);
    EXPECT_EQ(ZQStringHelper::CharToDec('f'), 15);
    EXPECT_EQ(ZQStringHelper::CharToDec('F'), 15);
    EXPECT_EQ(ZQStringHelper::CharToDec('G'), 71);
    EXPECT_EQ(ZQStringHelper::CharToDec(static_cast<char>(0xFF)), -1);
    EXPECT_EQ(ZQStringHelper::CharToDec(static_cast<char>(0x80)), -128);

    EXPECT_EQ(ZQStringHelper::DecToChar(0), '0');
    EXPECT_EQ(ZQStringHelper::DecToChar(9), '9');
    EXPECT_EQ(ZQStringHelper::DecToChar(10), 'A');
    EXPECT_EQ(ZQStringHelper::DecToChar(15), 'F');
    EXPECT_EQ(ZQStringHelper::DecToChar(16), '\x10');
    EXPECT_EQ(ZQStringHelper::DecToChar(-1), '\xFF');
    EXPECT_EQ(ZQStringHelper::DecToChar(0x141), 'A');
}

}  // namespace
