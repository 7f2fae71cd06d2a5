#include "core/zq_base/string/string_windowsfun.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/scoped_env.h"
#include "support/scoped_locale.h"
#include "support/temp_dir.h"

namespace {

// Expected texts spell this marker as a literal #, so a new value has to be changed there too.
constexpr char kUntouched = '#';

// A destination filled with kUntouched, optionally holding a text.
struct Destination {
    explicit Destination(const char* initial = nullptr) {
        // The fill comes first so that it survives behind the text: initial zz leaves z, z, NUL,
        // #. Without initial there is no terminator, so such a buffer must be read through Bytes
        // and not as a C string.
        std::memset(bytes, kUntouched, sizeof bytes);
        if (initial != nullptr) std::strcpy(bytes, initial);
    }
    std::string Bytes(std::size_t count) const { return std::string(bytes, count); }
    char bytes[64];
};

// The size counts the terminator, so abc needs 4. A refused copy must leave the old zz and the
// marker behind it in place.
TEST(StringWindowsFunTest, StrcpyS) {
    struct Case {
        const char* src;
        int size;
        int result;
    } cases[] = {{"abc", 4, 0}, {"abc", 3, 1}, {"abc", 0, 1}, {"abc", -1, 1}, {"", 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.src << " size " << c.size);
        Destination dest("zz");
        EXPECT_EQ(strcpy_s(dest.bytes, c.size, c.src), c.result);
        if (c.result == 0) {
            EXPECT_STREQ(dest.bytes, c.src);
        } else {
            EXPECT_EQ(dest.Bytes(4), std::string("zz\0#", 4));
        }
    }
    Destination dest;
    EXPECT_EQ(strcpy_s(dest.bytes, 4, nullptr), 3);
    EXPECT_EQ(strcpy_s(nullptr, 4, "abc"), 3);
}

// The size covers the whole result: ab, cd and the NUL take 5, so 4 is refused and ab stays as it
// was.
TEST(StringWindowsFunTest, StrcatS) {
    struct Case {
        int size;
        int result;
        const char* expected;
    } cases[] = {{5, 0, "abcd"}, {4, 1, "ab"}, {0, 1, "ab"}, {2, 1, "ab"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size);
        Destination dest("ab");
        EXPECT_EQ(strcat_s(dest.bytes, c.size, "cd"), c.result);
        EXPECT_STREQ(dest.bytes, c.expected);
    }
    // NULL is refused before anything is read: a bad pointer beside it is never touched.
    EXPECT_EQ(strcat_s(nullptr, 5, reinterpret_cast<const char*>(8)), 3);
    Destination dest("ab");
    EXPECT_EQ(strcat_s(dest.bytes, 5, nullptr), 3);
    EXPECT_STREQ(dest.bytes, "ab");
}

// No terminator is involved, so 4 bytes fit a size of 4, and a count of 2 leaves the last two
// markers standing.
TEST(StringWindowsFunTest, MemcpyS) {
    char src[] = "wxyz";
    struct Case {
        bool null_dest;
        bool null_src;
        int size;
        int count;
        int result;
        const char* expected;
    } cases[] = {
        {true, true, 3, 4, 1, "####"},   // size first, even with NULL pointers
        {false, true, 4, 4, 3, "####"},  // then the pointers
        {false, false, 4, 0, 0, "####"},
        {false, false, 4, 4, 0, "wxyz"},
        {false, false, 4, 2, 0, "wx##"},
        {false, false, 4, -1, 1, "####"},  // a negative count copies nothing
        {false, false, -5, -1, 1, "####"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " count " << c.count);
        Destination dest;
        EXPECT_EQ(memcpy_s(c.null_dest ? nullptr : dest.bytes, c.size, c.null_src ? nullptr : src,
                           c.count),
                  c.result);
        EXPECT_EQ(dest.Bytes(4), c.expected);
    }
}

TEST(StringWindowsFunTest, FopenSLimitsTheNameLength) {
    zq_test::TempDir dir;
    // Names made of a folder prefix and 'a's up to the length wanted.
    auto name_of_length = [&](std::size_t length) {
        std::string name = dir.str() + "/";
        // The length must not be below the prefix's size, or the unsigned subtraction wraps round
        // to a huge count. The limit of 255 applies to the whole path, folder included.
        name.append(length - name.size(), 'a');
        return name;
    };
    // This value is never used as a stream; being non-null, it shows that fopen_s resets the
    // pointer when it fails.
    FILE* stream = reinterpret_cast<FILE*>(8);
    const std::string longest = name_of_length(255);
    EXPECT_EQ(fopen_s(&stream, longest.c_str(), "w"), 0);
    ASSERT_NE(stream, nullptr);
    std::fclose(stream);

    stream = reinterpret_cast<FILE*>(8);
    EXPECT_EQ(fopen_s(&stream, name_of_length(256).c_str(), "w"), 1);
    EXPECT_EQ(stream, nullptr);

    stream = reinterpret_cast<FILE*>(8);
    // Cleared so that the ENOENT below has to come from this call.
    errno = 0;
    EXPECT_EQ(fopen_s(&stream, (dir / "missing").c_str(), "r"), 2);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(errno, ENOENT);

    EXPECT_EQ(fopen_s(nullptr, longest.c_str(), "r"), 3);
    EXPECT_EQ(fopen_s(&stream, nullptr, "r"), 3);
    EXPECT_EQ(fopen_s(&stream, longest.c_str(), nullptr), 3);
}

// The size must hold the sign, the digits and the NUL: -255 in base 16 is -ff and a NUL, so 4
// works and 3 does not. On success the bytes left up to size are NULs as well, as the row 255 with
// size 8 shows.
TEST(StringWindowsFunTest, NumberToText) {
    struct Case {
        long long value;
        int size;
        int radix;
        int result;
        std::string bytes;  // the first `size` bytes afterwards, or 4 when untouched
    } cases[] = {
        {255, 3, 16, 0, std::string("ff\0", 3)},
        {255, 8, 16, 0, std::string("ff\0\0\0\0\0\0", 8)},
        {255, 2, 16, 1, "####"},
        {0, 2, 10, 0, std::string("0\0", 2)},
        {0, 1, 10, 1, "####"},
        {35, 2, 36, 0, std::string("z\0", 2)},
        {5, 4, 2, 0, std::string("101\0", 4)},
        {LLONG_MAX, 20, 10, 0, std::string("9223372036854775807", 20)},
        {LLONG_MAX, 19, 10, 1, "####"},
        {LLONG_MAX, 17, 16, 0, std::string("7fffffffffffffff", 17)},
        // Negative values: '-' and the magnitude's digits.
        {-255, 4, 16, 0, std::string("-ff", 4)},
        {-255, 3, 16, 1, "####"},
        {LLONG_MIN, 21, 10, 0, std::string("-9223372036854775808", 21)},
        // Radices outside 2 to 36 are refused.
        {10, 8, 1, 1, "####"},
        {10, 8, 0, 1, "####"},
        {10, 8, 37, 1, "####"},
        {10, 8, -10, 1, "####"},
        {10, 0, 10, 1, "####"},
        {10, -3, 10, 1, "####"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " radix " << c.radix << " size " << c.size);
        Destination dest;
        EXPECT_EQ(_i64toa_s(c.value, dest.bytes, c.size, c.radix), c.result);
        EXPECT_EQ(dest.Bytes(c.bytes.size()), c.bytes);
        // Values an int can hold also go through _itoa_s with the same expectations; the cast
        // would turn LLONG_MAX into another number.
        if (c.value >= INT_MIN && c.value <= INT_MAX) {
            Destination narrow;
            EXPECT_EQ(_itoa_s(static_cast<int>(c.value), narrow.bytes, c.size, c.radix), c.result);
            EXPECT_EQ(narrow.Bytes(c.bytes.size()), c.bytes);
        }
    }
    EXPECT_EQ(_i64toa_s(1, nullptr, 8, 10), 3);
    EXPECT_EQ(_itoa_s(1, nullptr, 8, 10), 3);
    Destination dest;
    EXPECT_EQ(_itoa_s(INT_MIN, dest.bytes, 12, 2), 1);
    // 34 is the exact size: a minus sign, a 1, 31 zeros and the NUL, since the magnitude of
    // INT_MIN is 2 to the power of 31.
    EXPECT_EQ(_itoa_s(INT_MIN, dest.bytes, 34, 2), 0);
    EXPECT_EQ(std::string(dest.bytes), "-1" + std::string(31, '0'));
}

// The length of the text matters as much as its digits. At 19 bytes the limit is compared as text,
// so a leading A, which sorts after 9, gives LLONG_MAX, while 122337203685477580x sorts below the
// limit and gives 0 for its x. The 20-byte rows give LLONG_MAX whatever they hold, and in shorter
// ones a sign, space or letter gives 0.
TEST(StringWindowsFunTest, Atoi64) {
    struct Case {
        const char* text;
        long long value;
    } cases[] = {
        {"123", 123},
        {"007", 7},
        {"", 0},
        {"12a", 0},
        {"-5", 0},
        {"+5", 0},
        {" 5", 0},
        {"9223372036854775807", LLONG_MAX},
        {"9223372036854775806", LLONG_MAX - 1},
        {"0000000000000000001", 1},
        {"9223372036854775808", LLONG_MAX},
        {"9999999999999999999", LLONG_MAX},
        {"A223372036854775807", LLONG_MAX},  // 19 bytes above the limit, whatever they are
        {"1223372036854775807", 1223372036854775807LL},
        {"122337203685477580x", 0},
        {"12345678901234567890", LLONG_MAX},
        {"00000000000000000001", LLONG_MAX},  // 20 bytes
        {"abcdefghijklmnopqrst", LLONG_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(_atoi64(c.text), c.value);
    }
    // Null yields the same 3 that the _s functions return for a null pointer, not the 0 that bad
    // text gives.
    EXPECT_EQ(_atoi64(nullptr), 3);
}

TEST(StringWindowsFunTest, AToWReadsTheEnvironmentsLocale) {
    // A_TO_W sets the process's locale from the environment and leaves it so, hence this guard.
    // Declared before lc_all, it is destroyed after it.
    zq_test::ScopedLocale restore("C");
    EXPECT_EQ(A_TO_W(nullptr), L"");
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C") << "NULL must leave the locale alone";

    // LC_ALL outranks LC_CTYPE and LANG, so the result does not depend on the machine's other
    // locale variables.
    zq_test::ScopedEnv lc_all("LC_ALL", "C.UTF-8");
    EXPECT_EQ(A_TO_W("plain"), L"plain");
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C.UTF-8");
    EXPECT_EQ(A_TO_W("h\xC3\xA9llo \xE4\xB8\xAD"), L"h\u00E9llo \u4E2D");
    EXPECT_EQ(A_TO_W("ab\xFF"
                     "cd"),
              L"ab");
    EXPECT_EQ(A_TO_W(""), L"");
}

// Lengths are byte counts without the terminator, so text is passed as 4. Once the arguments and
// charsets are accepted the output is cleared, so the bytes behind the result are NULs even after
// a failed conversion. An unknown or null charset or a negative length fails earlier and leaves
// the markers.
TEST(StringWindowsFunTest, CodeConvert) {
    char utf8[] = "utf-8";
    char gb2312[] = "gb2312";
    char unknown[] = "no-such-charset";
    char text[] =
        "\xE4\xB8\xAD"
        "a";
    char out[8];

    std::memset(out, kUntouched, sizeof out);
    EXPECT_EQ(code_convert(unknown, gb2312, text, 4, out, sizeof out), -1);
    EXPECT_EQ(std::string(out, sizeof out), std::string(8, kUntouched));

    EXPECT_EQ(code_convert(utf8, gb2312, text, 4, out, sizeof out), 0);
    EXPECT_EQ(std::string(out, sizeof out), std::string("\xD6\xD0"
                                                        "a\0\0\0\0\0",
                                                        8));

    // Too little room: what fitted stays.
    EXPECT_EQ(code_convert(utf8, gb2312, text, 4, out, 2), -1);
    // Two bytes hold D6 D0 but not the a, so the call fails with the first character already
    // written.
    EXPECT_EQ(std::string(out, 2), "\xD6\xD0");

    // An incomplete sequence at the end fails after what came before it.
    std::memset(out, kUntouched, sizeof out);
    char cut[] = "a\xE4\xB8";
    EXPECT_EQ(code_convert(utf8, gb2312, cut, 3, out, sizeof out), -1);
    EXPECT_EQ(out[0], 'a');
    EXPECT_EQ(out[1], '\0');

    std::memset(out, kUntouched, sizeof out);
    EXPECT_EQ(code_convert(nullptr, gb2312, text, 4, out, sizeof out), -1);
    EXPECT_EQ(code_convert(utf8, gb2312, text, -1, out, sizeof out), -1);
    EXPECT_EQ(code_convert(utf8, gb2312, text, 4, out, -1), -1);
    EXPECT_EQ(out[0], kUntouched);
}

// On success out receives a buffer that the caller must release with std::free; on failure it is
// not assigned, which the sentinel shows.
TEST(StringWindowsFunTest, Utf8ToAnsi) {
    struct Case {
        const char* utf8;
        int result;
        const char* gb2312;
    } cases[] = {
        {"plain ascii", 0, "plain ascii"},
        {"", 0, ""},
        {"\xE4\xB8\xAD\xC3\xA9", 0, "\xD6\xD0\xA8\xA6"},
        {"\xE4\xB8\x82", -1, nullptr},       // U+4E02 is GBK only
        {"a\xF0\x9F\x98\x80", -1, nullptr},  // outside GB2312
        {"a\xC3", -1, nullptr},              // cut UTF-8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        char* sentinel = reinterpret_cast<char*>(8);
        char* out = sentinel;
        EXPECT_EQ(Utf8ToAnsi(c.utf8, out), c.result);
        if (c.result == 0) {
            // This has to be an ASSERT, which ends the test: going on would read text at address
            // 8.
            ASSERT_NE(out, sentinel);
            EXPECT_STREQ(out, c.gb2312);
            std::free(out);
        } else {
            EXPECT_EQ(out, sentinel);
        }
    }
    char* out = nullptr;
    EXPECT_EQ(Utf8ToAnsi(nullptr, out), -1);
    EXPECT_EQ(out, nullptr);
}

// Each new try starts again from the beginning of the text, so one charset holds for all of it: A1
// A4 is U+30FB beside D6 D0, but U+00B7 once 81 40 rules out GB2312.
TEST(StringWindowsFunTest, AnsiToUtf8TriesGb2312ThenGbkThenGb18030) {
    struct Case {
        const char* name;
        const char* gb;
        int result;
        const char* utf8;
    } cases[] = {
        {"empty", "", 0, ""},
        {"ascii", "abc", 0, "abc"},
        // A1A4 is U+30FB in GB2312 but U+00B7 in GBK: the first try wins.
        {"gb2312", "\xD6\xD0\xA1\xA4", 0, "\xE4\xB8\xAD\xE3\x83\xBB"},
        // 81 40 exists only from GBK on, so the whole text is read as GBK.
        {"gbk", "\xA1\xA4\x81\x40", 0, "\xC2\xB7\xE4\xB8\x82"},
        // A four-byte GB18030 sequence: only the third try reads it.
        {"gb18030 four bytes", "\xD6\xD0\x94\x39\xFC\x36", 0, "\xE4\xB8\xAD\xF0\x9F\x98\x80"},
        {"gb18030 two bytes", "\xA8\xBF", 0, "\xC7\xB9"},
        {"rejected by all", "ab\xFF", -1, nullptr},
        {"cut", "ab\xD6", -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char* sentinel = reinterpret_cast<char*>(8);
        char* out = sentinel;
        EXPECT_EQ(AnsiToUtf8(c.gb, out), c.result);
        if (c.result == 0) {
            ASSERT_NE(out, sentinel);
            EXPECT_STREQ(out, c.utf8);
            std::free(out);
        } else {
            EXPECT_EQ(out, sentinel);
        }
    }
    char* out = nullptr;
    EXPECT_EQ(AnsiToUtf8(nullptr, out), -1);
}

// UTF-8 may be three times as long as GBK (80 is the euro sign) and twice as long
// as GB18030 (FE 51 is U+20087): outputs that fill or pass twice the input's size.
TEST(StringWindowsFunTest, AnsiToUtf8ResultsThatOutgrowTwiceTheInput) {
    const std::string euro = "\xE2\x82\xAC";
    const std::string cjk_b[] = {"\xF0\xA0\x82\x87", "\xF0\xA0\x82\x89", "\xF0\xA0\x83\x8C",
                                 "\xF0\xA1\x97\x97", "\xF0\xA2\xA6\x8F", "\xF0\xA4\x87\xBE"};
    struct Case {
        std::string gb;
        std::string utf8;
    } cases[] = {
        {"\x80", euro},
        {"\x80\x80\x80\x80", euro + euro + euro + euro},
        {"\x80"
         "a",
         euro + "a"},
        {"ab\x80"
         "cd",
         "ab" + euro + "cd"},
        {"\xFE\x51", cjk_b[0]},
        {"\xFE\x52", cjk_b[1]},
        {"\xFE\x53", cjk_b[2]},
        {"\xFE\x6C", cjk_b[3]},
        {"\xFE\x76", cjk_b[4]},
        {"\xFE\x91", cjk_b[5]},
        {"\xFE\x51\xFE\x52\xFE\x53", cjk_b[0] + cjk_b[1] + cjk_b[2]},
        {"a\xFE\x6C", "a" + cjk_b[3]},
        {"\xFE\x76"
         "bc\xFE\x91",
         cjk_b[4] + "bc" + cjk_b[5]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.gb));
        char* out = nullptr;
        const int result = AnsiToUtf8(c.gb.c_str(), out);
        EXPECT_EQ(result, 0);
        if (result != 0) continue;
        // The text and its NUL, read no further than that.
        EXPECT_EQ(std::memcmp(out, c.utf8.c_str(), c.utf8.size() + 1), 0);
        std::free(out);
    }
}

// Only the low five bits of the position count: 32 & 31 is 0 and -1 & 31 is 31, so 80000000 has
// bit -1 set, and 64 asks for bit 0 of FFFFFFFE, which is clear.
TEST(StringWindowsFunTest, Bittest) {
    struct Case {
        unsigned value;
        int bit;
        bool set;
    } cases[] = {
        {2, 1, true},
        {2, 0, false},
        {1, 32, true},
        {0x80000000u, 31, true},
        {0x80000000u, -1, true},
        {0x80000000u, 30, false},
        {0xFFFFFFFEu, 64, false},
        {0, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " bit " << c.bit);
        EXPECT_EQ(bittest(c.value, c.bit), c.set);
    }
}

}  // namespace
