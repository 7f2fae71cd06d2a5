// The library's own conversions against glibc's iconv on random texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "core/zq_base/string/iconv_handle.h"
#include "core/zq_base/string/string_helper.h"
#include "core/zq_base/string/string_windowsfun.h"

namespace {

using libzq::core::IconvHandle;
using libzq::core::ZQStringHelper;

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

}  // namespace
