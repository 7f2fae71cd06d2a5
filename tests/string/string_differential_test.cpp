// The library's own conversions against glibc's iconv on random texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/zq_base/string/string_helper.h"
#include "core/zq_base/string/string_windowsfun.h"
#include "core/zq_base/string/utf8_codec.h"
#include "core/zq_base/support/iconv_handle.h"

namespace {

using libzq::core::ZQStringHelper;
using libzq::support::IconvHandle;

constexpr int kTexts = 3000;
constexpr int kMaxLength = 48;

// Random Unicode scalar values, drawn from ASCII, two-byte, three-byte (no
// surrogates) and supplementary ranges alike.
class RandomText {
public:
    explicit RandomText(unsigned seed) : engine_(seed) {}

    std::wstring Next(bool with_supplementary = false) {
        std::wstring text(length_(engine_), L'\0');
        for (wchar_t& c : text) c = Scalar();
        if (with_supplementary) {
            text.insert(text.begin() + static_cast<long>(text.size() / 2),
                        static_cast<wchar_t>(Between(0x10000, 0x10FFFF)));
        }
        return text;
    }

private:
    wchar_t Scalar() {
        switch (range_(engine_)) {
            case 0:
                return static_cast<wchar_t>(Between(0x01, 0x7F));
            case 1:
                return static_cast<wchar_t>(Between(0x80, 0x7FF));
            case 2: {
                const unsigned c = Between(0x800, 0xFFFF - 0x800);
                return static_cast<wchar_t>(c < 0xD800 ? c : c + 0x800);  // skip surrogates
            }
            default:
                return static_cast<wchar_t>(Between(0x10000, 0x10FFFF));
        }
    }
    unsigned Between(unsigned low, unsigned high) {
        return std::uniform_int_distribution<unsigned>(low, high)(engine_);
    }

    std::mt19937 engine_;
    std::uniform_int_distribution<int> length_{0, kMaxLength};
    std::uniform_int_distribution<int> range_{0, 3};
};

// The whole of `in` converted by iconv, or nullopt when iconv refuses it.
std::optional<std::string> IconvConvert(const char* to, const char* from, const void* in,
                                        std::size_t in_size) {
    IconvHandle converter(to, from);
    if (!converter.valid()) return std::nullopt;
    std::string out(in_size * 4 + 16, '\0');
    char* in_cursor = static_cast<char*>(const_cast<void*>(in));
    char* out_cursor = out.data();
    std::size_t in_left = in_size;
    std::size_t out_left = out.size();
    if (iconv(converter.get(), &in_cursor, &in_left, &out_cursor, &out_left) ==
        static_cast<std::size_t>(-1)) {
        return std::nullopt;
    }
    out.resize(out.size() - out_left);
    return out;
}

TEST(StringDifferentialTest, UTF8RoundTripAgreesWithIconv) {
    RandomText random(20240601);
    for (int i = 0; i < kTexts; ++i) {
        const std::wstring text = random.Next();
        const std::string utf8 = ZQStringHelper::WideToUTF8(text);
        const std::optional<std::string> expected =
            IconvConvert("UTF-8", "WCHAR_T", text.data(), text.size() * sizeof(wchar_t));
        ASSERT_TRUE(expected.has_value()) << "iconv refused text " << i;
        ASSERT_EQ(utf8, *expected) << "text " << i;
        ASSERT_EQ(ZQStringHelper::UTF8ToWide(utf8), text) << "text " << i;
    }
}

TEST(StringDifferentialTest, AnsiToUtf8AgreesWithIconvForGb18030) {
    // Each text holds a character beyond the Basic Multilingual Plane, which
    // only GB18030 encodes, so the GB2312 and GBK tries refuse it.
    // glibc's GB18030 leaves a few code points unmapped; texts holding one are
    // skipped, as long as they stay few.
    RandomText random(7);
    int unmapped = 0;
    for (int i = 0; i < kTexts; ++i) {
        const std::wstring text = random.Next(/*with_supplementary=*/true);
        const std::optional<std::string> gb =
            IconvConvert("GB18030", "WCHAR_T", text.data(), text.size() * sizeof(wchar_t));
        if (!gb) {
            ++unmapped;
            continue;
        }
        const std::optional<std::string> expected =
            IconvConvert("UTF-8", "GB18030", gb->data(), gb->size());
        ASSERT_TRUE(expected.has_value());
        char* out = nullptr;
        ASSERT_EQ(AnsiToUtf8(gb->c_str(), out), 0) << "text " << i;
        std::unique_ptr<char, decltype(&std::free)> owned(out, &std::free);
        ASSERT_EQ(std::string(out), *expected) << "text " << i;
        ASSERT_EQ(ZQStringHelper::UTF8ToWide(out), text) << "text " << i;
    }
    EXPECT_LT(unmapped, kTexts / 10);
}

// The decoder table read byte by byte, as plainly as it is written, for
// checking the library's faster paths on malformed input.
std::wstring ReferenceDecode(const std::string& bytes) {
    std::wstring out;
    int pending = 0;
    std::uint32_t value = 0;
    auto start = [&](int count, std::uint32_t bits) {
        pending = count;
        value = bits;
    };
    for (unsigned char b : bytes) {
        if (b <= 0x7F) {
            out += static_cast<wchar_t>(b);
            pending = 0;
        } else if (b <= 0xBF) {
            if (pending == 0) {
                out += L'\uFFFD';
            } else {
                value = value * 64 + (b & 0x3F);
                if (--pending == 0) out += static_cast<wchar_t>(value);
            }
        } else if (b <= 0xEF && pending != 0) {
            out += L'\uFFFD';
            pending = 0;
        } else if (b <= 0xDF) {
            start(1, b & 0x1F);
        } else if (b <= 0xEF) {
            start(2, b & 0x0F);
        } else if (b <= 0xF7) {
            start(3, b & 0x07);
        } else if (b <= 0xFB) {
            start(4, b & 0x03);
        } else if (b <= 0xFD) {
            start(5, b & 0x01);
        }
    }
    if (pending != 0) out += L'\uFFFD';
    return out;
}

TEST(StringDifferentialTest, UTF8ToWideFollowsTheTableOnMalformedText) {
    // Mostly well-formed text with a few damaged bytes, long enough for the
    // decoder's chunked path, so both its fast and slow paths are crossed.
    std::mt19937 engine(99);
    RandomText random(5);
    std::uniform_int_distribution<int> any_byte(0, 255);
    std::uniform_int_distribution<int> damage(0, 7);
    for (int i = 0; i < kTexts; ++i) {
        std::string bytes = ZQStringHelper::WideToUTF8(random.Next());
        for (int d = damage(engine); d > 0 && !bytes.empty(); --d) {
            const std::size_t at = static_cast<std::size_t>(engine() % bytes.size());
            bytes[at] = static_cast<char>(any_byte(engine));
        }
        ASSERT_EQ(ZQStringHelper::UTF8ToWide(bytes), ReferenceDecode(bytes))
            << "text " << i << " of " << bytes.size() << " bytes";
    }
}

// Long texts for the decoder's chunked paths: runs of well-formed sequences
// of one kind or a mix, with a given number of malformed pieces put in at
// random places, so that runs start and end at every offset of a chunk and at
// the end of the text.
class PieceText {
public:
    // Weights of the well-formed pieces, in the order of kPieces.
    PieceText(unsigned seed, std::initializer_list<double> weights, int faults = 0)
        : engine_(seed), kind_(weights), faults_(faults) {}

    std::string Next() {
        std::vector<std::string> pieces(static_cast<std::size_t>(length_(engine_)));
        for (std::string& piece : pieces) Append(static_cast<unsigned>(kind_(engine_)), piece);
        for (int n = faults_; n > 0; --n) {
            std::string fault;
            Append(Between(kFirstFault, kCutShort), fault);
            pieces.insert(pieces.begin() + Between(0, static_cast<unsigned>(pieces.size())), fault);
        }
        std::string bytes;
        for (const std::string& piece : pieces) bytes += piece;
        return bytes;
    }

private:
    // A value drawn from a range, written in the lenient form of `length`
    // bytes; a length of 1 takes any byte.
    struct Piece {
        std::uint32_t low;
        std::uint32_t high;
        unsigned length;
    };
    static constexpr Piece kPieces[] = {
        // Well formed: ASCII, two- to six-byte sequences.
        {0x00, 0x7F, 1},
        {0x80, 0x7FF, 2},
        {0x800, 0xFFFF, 3},
        {0x10000, 0x1FFFFF, 4},
        {0x200000, 0x3FFFFFF, 5},
        {0x4000000, 0x7FFFFFFF, 6},
        // Malformed: a stray continuation byte, a lead alone, FE or FF.
        {0x80, 0xBF, 1},
        {0xC0, 0xFD, 1},
        {0xFE, 0xFF, 1},
    };
    static constexpr unsigned kFirstFault = 6;
    // Past the table, the last malformed piece: a sequence of two to six
    // bytes cut short.
    static constexpr unsigned kCutShort = std::size(kPieces);

    void Append(unsigned kind, std::string& bytes) {
        if (kind == kCutShort) {
            const unsigned length = Between(2, 6);
            std::string whole;
            Sequence(Between(0, 0x7FFFFFFF) >> (31 - (5 * length + 1)), length, whole);
            bytes += whole.substr(0, Between(1, length - 1));
        } else {
            const Piece& piece = kPieces[kind];
            Sequence(Between(piece.low, piece.high), piece.length, bytes);
        }
    }
    // `value` in `length` bytes by the lenient form; a length of 1 takes any byte.
    static void Sequence(std::uint32_t value, unsigned length, std::string& bytes) {
        static constexpr unsigned char kLeadMark[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
        bytes += static_cast<char>(kLeadMark[length] | (value >> (6 * (length - 1))));
        for (unsigned k = length - 1; k-- > 0;) {
            bytes += static_cast<char>(0x80 | ((value >> (6 * k)) & 0x3F));
        }
    }
    unsigned Between(unsigned low, unsigned high) {
        return std::uniform_int_distribution<unsigned>(low, high)(engine_);
    }

    std::mt19937 engine_;
    std::discrete_distribution<int> kind_;
    int faults_;
    std::uniform_int_distribution<int> length_{0, 200};
};

// Every decoding path against the table read plainly: the count, the
// characters, and nothing stored past the room counted.
void ExpectDecodersFollowTheTable(const std::string& bytes) {
    namespace utf8 = libzq::core::utf8;
    constexpr wchar_t kUntouched = 0x5A5A5A5A;
    constexpr std::size_t kGuard = 64;
    const std::wstring expected = ReferenceDecode(bytes);
    std::wstring by_table(bytes.size(), L'\0');
    by_table.resize(utf8::DecodeUtf8ByTable(bytes.data(), bytes.size(), by_table.data()));
    ASSERT_EQ(by_table, expected);
    for (const utf8::Kernels kernels : {utf8::Kernels::kBest, utf8::Kernels::kPortable}) {
        SCOPED_TRACE(kernels == utf8::Kernels::kBest ? "best kernels" : "portable");
        ASSERT_EQ(utf8::DecodedUtf8Length(bytes.data(), bytes.size(), kernels), expected.size());
        std::vector<wchar_t> out(expected.size() + kGuard, kUntouched);
        ASSERT_EQ(
            utf8::DecodeUtf8(bytes.data(), bytes.size(), out.data(), expected.size(), kernels),
            expected.size());
        ASSERT_EQ(std::wstring(out.data(), expected.size()), expected);
        ASSERT_EQ(
            std::count(out.begin() + static_cast<long>(expected.size()), out.end(), kUntouched),
            static_cast<long>(kGuard));
    }
}

TEST(StringDifferentialTest, EveryDecoderPathFollowsTheTable) {
    // On a CPU with vector kernels both they and the portable paths are run.
    const struct {
        const char* name;
        std::initializer_list<double> weights;
        int faults;
    } kProfiles[] = {
        {"ASCII", {1}, 0},
        {"three-byte", {0, 0, 1}, 0},
        {"ASCII with 30% three-byte", {7, 0, 3}, 0},
        {"one to six bytes", {4, 2, 3, 1, 1, 1}, 0},
        {"ASCII with 30% three-byte, one fault", {7, 0, 3}, 1},
        {"three-byte, one fault", {0, 0, 1}, 1},
        {"one and two bytes, one fault", {4, 2}, 1},
        {"one to four bytes, three faults", {4, 2, 3, 1}, 3},
        {"one to six bytes, many faults", {4, 2, 3, 1, 1, 1}, 40},
    };
    unsigned seed = 1;
    for (const auto& profile : kProfiles) {
        SCOPED_TRACE(profile.name);
        PieceText texts(seed++, profile.weights, profile.faults);
        for (int i = 0; i < kTexts / 4; ++i) {
            const std::string bytes = texts.Next();
            SCOPED_TRACE(testing::Message() << "text " << i << " of " << bytes.size() << " bytes");
            ExpectDecodersFollowTheTable(bytes);
            if (testing::Test::HasFatalFailure()) return;
        }
    }
}

TEST(StringDifferentialTest, UTF8ToWideHoldsNoMoreThanItsCharacters) {
    // Three bytes a character: sized by the bytes, it would hold three times as many.
    const std::string bytes = PieceText(8, {0, 0, 1}).Next() + PieceText(9, {0, 0, 1}).Next();
    const std::wstring wide = ZQStringHelper::UTF8ToWide(bytes);
    EXPECT_EQ(wide, ReferenceDecode(bytes));
    EXPECT_LE(wide.capacity(), wide.size() + wide.size() / 4);
}

TEST(StringDifferentialTest, EveryNonNegativeValueRoundTrips) {
    // The lenient table decodes what the encoder writes for any value of 0
    // to 0x7FFFFFFF, surrogates and values past U+10FFFF included.
    std::mt19937 engine(3);
    std::uniform_int_distribution<std::uint32_t> value(0, 0x7FFFFFFF);
    std::uniform_int_distribution<int> bits(1, 31);
    for (int i = 0; i < kTexts; ++i) {
        std::wstring text(static_cast<std::size_t>(engine() % 80), L'\0');
        for (wchar_t& c : text) c = static_cast<wchar_t>(value(engine) >> (31 - bits(engine)));
        ASSERT_EQ(ZQStringHelper::UTF8ToWide(ZQStringHelper::WideToUTF8(text)), text)
            << "text " << i;
    }
}

}  // namespace

namespace {

// The encoder picks vector code on CPUs that have it; the portable blocks must
// give the same bytes, for every length (whole vectors and tails) and mix.
TEST(StringDifferentialTest, VectorAndPortableEncodersAgree) {
    namespace utf8 = libzq::core::utf8;
    std::mt19937 engine(11);
    const std::uint32_t limits[] = {0x7F, 0x7FF, 0xFFFF, 0x7FFFFFFF};
    for (int round = 0; round < 2000; ++round) {
        std::wstring text(static_cast<std::size_t>(engine() % 300), L'\0');
        const std::uint32_t limit = limits[round % 4];
        // Half the texts have any value here and there, which sends their
        // blocks past the BMP encoders.
        const bool sprinkled = round / 4 % 2 == 1;
        for (wchar_t& c : text) {
            c = static_cast<wchar_t>(sprinkled && engine() % 8 == 0 ? engine()
                                                                    : engine() % (limit + 1));
        }
        const std::size_t size = utf8::EncodedUtf8Size(text.data(), text.size());
        ASSERT_EQ(utf8::EncodedUtf8Size(text.data(), text.size(), utf8::Kernels::kPortable), size);
        std::string chosen(size + utf8::kEncodeSlack, '\0');
        std::string portable(size + utf8::kEncodeSlack, '\0');
        ASSERT_EQ(utf8::EncodeUtf8(text.data(), text.size(), chosen.data()), size);
        ASSERT_EQ(
            utf8::EncodeUtf8(text.data(), text.size(), portable.data(), utf8::Kernels::kPortable),
            size);
        ASSERT_EQ(chosen.substr(0, size), portable.substr(0, size)) << "round " << round;
    }
}

}  // namespace
