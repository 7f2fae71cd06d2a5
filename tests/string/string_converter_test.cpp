/*
 * Exercises a converter object that can hold a narrow text, a wide text, both or neither, and
 * checks that each operation touches only the text it should. Objects are built from literals,
 * changed by assignment, appending, joining or ReplaceTo, then read back through two helpers that
 * turn a conversion's output buffer into an optional string, empty when that text is absent.
 * Conversions hand their buffer to the caller, so the tests free each one, mostly through an
 * owning pointer.
 */
#include "core/zq_base/string/string_converter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace {

using libzq::core::ZQStringConverter;

// Owns a buffer handed back by a conversion.
template <typename Char>
struct FreeDeleter {
    // Buffers must be released with free, not delete. unique_ptr skips the deleter for null, so an
    // absent text needs no special case.
    void operator()(Char* p) const { std::free(p); }
};
template <typename Char>
using Owned = std::unique_ptr<Char, FreeDeleter<Char>>;

// The texts an object holds, read through the conversions that copy them
// unchanged (ASCII only, so UTF-8 decoding changes nothing).
std::optional<std::string> NarrowOf(ZQStringConverter& object) {
    // A non-null start value means a null seen afterwards was written by the call, not left over
    // from initialisation.
    char* out = reinterpret_cast<char*>(1);
    object.Utf8ToAnsi(out);
    Owned<char> owned(out);
    if (out == nullptr) return std::nullopt;
    return std::string(out);
}

std::optional<std::wstring> WideOf(ZQStringConverter& object) {
    char* out = reinterpret_cast<char*>(1);
    object.UnicodeToUtf8(out);
    Owned<char> owned(out);
    if (out == nullptr) return std::nullopt;
    std::wstring wide;
    // Widening byte by byte is right only for ASCII, where one byte is one character; a two-byte
    // sequence would become two wide characters.
    for (const char* p = out; *p != '\0'; ++p) wide += static_cast<wchar_t>(*p);
    return wide;
}

// Casting away const lets literals go where a mutable pointer is wanted. Writing through the
// result would be undefined, so the callee may only read it.
char* Narrow(const char* text) { return const_cast<char*>(text); }
wchar_t* Wide(const wchar_t* text) { return const_cast<wchar_t*>(text); }

TEST(StringConverterTest, DefaultObjectHoldsNeitherText) {
    ZQStringConverter empty;
    ZQStringConverter copy(empty);
    EXPECT_EQ(NarrowOf(copy), std::nullopt);
    EXPECT_EQ(WideOf(copy), std::nullopt);
    // The stale pointer refers to a literal and must never be freed; the conversion has to
    // overwrite it with null.
    wchar_t* out = Wide(L"stale");
    copy.AnsiToUnicode(out);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(copy.ReplaceTo(Wide(L"a"), Wide(L"b")), -1);
}

TEST(StringConverterTest, AnsiToUnicodeHandsBackANewWideCopy) {
    // The rows go from plain to malformed input. C3 A9 decodes to 3 * 64 + 0x29 = 0xE9, a stray FF
    // vanishes, and a lone 80 becomes U+FFFD.
    struct Case {
        const char* narrow;
        const wchar_t* wide;
    } cases[] = {
        {"abc", L"abc"},
        {"", L""},
        {"h\xC3\xA9llo \xE4\xB8\xAD\xE6\x96\x87.mp4", L"h\u00E9llo \u4E2D\u6587.mp4"},
        {"\xF0\x9F\x98\x80", L"\U0001F600"},
        {"a\xFFz", L"az"},
        {"a\x80z", L"a\uFFFDz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.narrow);
        ZQStringConverter object(Narrow(c.narrow));
        wchar_t* out = nullptr;
        object.AnsiToUnicode(out);
        // Ownership is taken before the assertion, because a failed ASSERT returns from the test
        // at once.
        Owned<wchar_t> owned(out);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(std::wstring(out), c.wide);
        EXPECT_EQ(WideOf(object), std::nullopt) << "the object gained a wide text";
    }
}

TEST(StringConverterTest, DownloaderPatternWidensAFileName) {
    ZQStringConverter converter;
    std::string name = "\xE6\x96\x87\xE4\xBB\xB6 name.zip";
    converter = name.c_str();
    wchar_t* wide = nullptr;
    converter.AnsiToUnicode(wide);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::wstring(wide), L"\u6587\u4EF6 name.zip");
    std::free(wide);
}

TEST(StringConverterTest, AssignmentReplacesOnlyItsOwnText) {
    ZQStringConverter object(Wide(L"wide"));
    object = "ab";
    object = "de";
    EXPECT_EQ(NarrowOf(object), "de");
    EXPECT_EQ(WideOf(object), L"wide");

    ZQStringConverter only_wide(Wide(L"other"));
    // Assigning an object copies only the texts the source holds: the source has no narrow text,
    // so "de" survives while the wide text changes.
    object = only_wide;
    EXPECT_EQ(NarrowOf(object), "de");
    EXPECT_EQ(WideOf(object), L"other");

    object = object;
    EXPECT_EQ(NarrowOf(object), "de");
    EXPECT_EQ(WideOf(object), L"other");

    // Unlike an object lacking a narrow text, a null pointer clears it. The cast picks the narrow
    // overload, since a bare nullptr converts to either pointer type.
    object = static_cast<char const*>(nullptr);
    EXPECT_EQ(NarrowOf(object), std::nullopt);
    EXPECT_EQ(WideOf(object), L"other");
}

TEST(StringConverterTest, AssignmentReturnsAnIndependentCopy) {
    ZQStringConverter object;
    ZQStringConverter copy = (object = "xy");
    copy += "z";
    EXPECT_EQ(NarrowOf(copy), "xyz");
    EXPECT_EQ(NarrowOf(object), "xy");
}

TEST(StringConverterTest, AppendingNeedsAnExistingText) {
    ZQStringConverter narrow(Narrow("ab"));
    narrow += "cd";
    EXPECT_EQ(NarrowOf(narrow), "abcd");
    // Appending null changes nothing, whereas assigning null drops the text.
    narrow += static_cast<char const*>(nullptr);
    EXPECT_EQ(NarrowOf(narrow), "abcd");

    ZQStringConverter wide_only(Wide(L"w"));
    wide_only += "cd";
    EXPECT_EQ(NarrowOf(wide_only), std::nullopt);
    wide_only += L"x";
    EXPECT_EQ(WideOf(wide_only), L"wx");

    ZQStringConverter both(Narrow("n"));
    both = L"w";
    both += both;  // the argument is read before the buffers are released
    EXPECT_EQ(NarrowOf(both), "nn");
    EXPECT_EQ(WideOf(both), L"ww");
    // "ww" plus "wx" gives "wwwx", while "nn" stays because the right side has no narrow text to
    // add.
    both += wide_only;  // only the wide text is held by both objects
    EXPECT_EQ(NarrowOf(both), "nn");
    EXPECT_EQ(WideOf(both), L"wwwx");
}

TEST(StringConverterTest, JoiningLeavesTheObjectUnchanged) {
    ZQStringConverter object(Narrow("ab"));
    object = L"w";
    // The result carries only the kind of text that was joined; the wide "w" is not taken along.
    ZQStringConverter narrow_joined = object + "x";
    EXPECT_EQ(NarrowOf(narrow_joined), "abx");
    EXPECT_EQ(WideOf(narrow_joined), std::nullopt);
    ZQStringConverter wide_joined = object + L"y";
    EXPECT_EQ(NarrowOf(wide_joined), std::nullopt);
    EXPECT_EQ(WideOf(wide_joined), L"wy");
    EXPECT_EQ(NarrowOf(object), "ab");
    EXPECT_EQ(WideOf(object), L"w");

    ZQStringConverter other(Narrow("cd"));
    ZQStringConverter joined = object + other;
    EXPECT_EQ(NarrowOf(joined), "abcd");
    EXPECT_EQ(WideOf(joined), std::nullopt);

    ZQStringConverter empty;
    ZQStringConverter nothing = empty + "x";
    EXPECT_EQ(NarrowOf(nothing), std::nullopt);
}

TEST(StringConverterTest, ConversionsBetweenTheTwoTexts) {
    ZQStringConverter object(Narrow("caf\xC3\xA9"));
    // The two texts differ on purpose, so each result shows which one the conversion read: the
    // wide text for the first two calls, the narrow one for the last two.
    object = L"\u4E2D\U0001F600";
    char* utf8 = nullptr;
    object.UnicodeToUtf8(utf8);
    Owned<char> utf8_owned(utf8);
    EXPECT_STREQ(utf8, "\xE4\xB8\xAD\xF0\x9F\x98\x80");
    char* ansi = nullptr;
    object.UnicodeToAnsi(ansi);
    Owned<char> ansi_owned(ansi);
    EXPECT_STREQ(ansi, "\xE4\xB8\xAD\xF0\x9F\x98\x80");
    wchar_t* wide = nullptr;
    object.Utf8ToUnicode(wide);
    Owned<wchar_t> wide_owned(wide);
    EXPECT_STREQ(wide, L"caf\u00E9");
    char* round = nullptr;
    object.AnsiToUtf8(round);
    Owned<char> round_owned(round);
    EXPECT_STREQ(round, "caf\xC3\xA9");
}

TEST(StringConverterTest, ReplaceToInTheWideText) {
    // A replacement overwrites in place and never changes the length: "X" over "cd" leaves the d,
    // and one longer than the search text is refused with -1. Finding nothing still returns 0.
    // Replacing "ab" by "ba" in "aabb" repeats until no match is left: abab, baab, baba, bbaa.
    struct Case {
        const wchar_t* text;
        const wchar_t* find;
        const wchar_t* replacement;
        int result;
        const wchar_t* expected;
    } cases[] = {
        {L"abcdef", L"cd", L"XY", 0, L"abXYef"},
        {L"abcdef", L"cd", L"X", 0, L"abXdef"},
        {L"abcdef", L"cd", L"XYZ", -1, L"abcdef"},
        {L"abcdef", L"zz", L"XY", 0, L"abcdef"},
        {L"abcdef", L"zz", L"", 0, L"abcdef"},
        {L"aaa", L"a", L"b", 0, L"bbb"},
        {L"aabb", L"ab", L"ba", 0, L"bbaa"},
        // Cases that would overwrite an occurrence with itself for ever.
        {L"abcdef", L"", L"", 0, L"abcdef"},
        {L"abcdef", L"cd", L"", 0, L"abcdef"},
        {L"abcdef", L"cd", L"cd", 0, L"abcdef"},
        {L"abcdef", L"cd", L"c", 0, L"abcdef"},
        // A search resumed just before the overwritten characters still finds
        // occurrences that the overwrite created.
        {L"xaaab", L"ab", L"bb", 0, L"xbbbb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "find " << c.find << " in " << c.text);
        ZQStringConverter object(Wide(c.text));
        EXPECT_EQ(object.ReplaceTo(Wide(c.find), Wide(c.replacement)), c.result);
        EXPECT_EQ(WideOf(object), c.expected);
        EXPECT_EQ(NarrowOf(object), std::nullopt);
    }
}

TEST(StringConverterTest, ReplaceToRefusesNullArguments) {
    ZQStringConverter object(Wide(L"abc"));
    EXPECT_EQ(object.ReplaceTo(nullptr, Wide(L"x")), -1);
    EXPECT_EQ(object.ReplaceTo(Wide(L"a"), nullptr), -1);
    EXPECT_EQ(WideOf(object), L"abc");
}

TEST(StringConverterTest, ReplaceToOnANarrowTextOnly) {
    ZQStringConverter object(Narrow("na\xC3\xAFve aabb"));
    // With no wide text held, the replacement works on the narrow one, matching whole characters
    // rather than bytes, and leaves no wide text behind.
    EXPECT_EQ(object.ReplaceTo(Wide(L"ab"), Wide(L"ba")), 0);
    EXPECT_EQ(NarrowOf(object), "na\xC3\xAFve bbaa");
    EXPECT_EQ(WideOf(object), std::nullopt);

    // Length is compared in characters: one replaces one, although the bytes grow from C3 AF to E4
    // B8 AD.
    EXPECT_EQ(object.ReplaceTo(Wide(L"\u00EF"), Wide(L"\u4E2D")), 0);
    EXPECT_EQ(NarrowOf(object), "na\xE4\xB8\xADve bbaa");

    EXPECT_EQ(object.ReplaceTo(Wide(L"a"), Wide(L"xy")), -1);
    EXPECT_EQ(WideOf(object), std::nullopt);

    // Bytes that would not survive the trip through wide characters are left
    // alone: 80 decodes to U+FFFD and would come back as EF BF BD.
    ZQStringConverter raw(Narrow("ab\x80"));
    // Returns 0 even though the a stays in place, so 0 does not prove that a replacement happened.
    EXPECT_EQ(raw.ReplaceTo(Wide(L"a"), Wide(L"b")), 0);
    wchar_t* wide = nullptr;
    raw.AnsiToUnicode(wide);
    Owned<wchar_t> owned(wide);
    EXPECT_STREQ(wide, L"ab\uFFFD");
}

TEST(StringConverterTest, ReplaceToKeepsTheNarrowTextWhenBothAreHeld) {
    ZQStringConverter object(Narrow("aabb"));
    object = L"aabb";
    // When both texts are held, the wide one alone is changed, so afterwards the two no longer
    // match.
    EXPECT_EQ(object.ReplaceTo(Wide(L"ab"), Wide(L"ba")), 0);
    EXPECT_EQ(WideOf(object), L"bbaa");
    EXPECT_EQ(NarrowOf(object), "aabb");
}

}  // namespace
