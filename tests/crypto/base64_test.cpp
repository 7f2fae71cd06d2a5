/*
 * Checks the Base64 encoder and decoder through their public calls, mostly against fixed expected
 * texts. Two wrappers stand between the tests and the raw calls: they free the returned buffer,
 * check the length argument and turn a null result into "(null)", so that a test compares plain
 * strings. The encoder's length argument carries the input size in and the text length out, while
 * the decoder's is output only. A null result is thus kept apart from an empty one, which the
 * decoder gives for texts such as "QUJ".
 */
#include "core/zq_base/crypto/base64.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using libzq::core::ZQCrpytoBASE64;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// Preset for the decoder's length, larger than any length decoded here, so that a write to it on a
// null result shows.
constexpr unsigned long kUntouched = 0xC0FFEEu;

// Runs the encoder; "(null)" for a null result, with *len checked to be left alone.
std::string Encode(const std::string& bytes) {
    unsigned long len = bytes.size();
    std::unique_ptr<char, FreeDeleter> text(
        ZQCrpytoBASE64::base64encode(reinterpret_cast<const unsigned char*>(bytes.data()), &len));
    if (!text) {
        EXPECT_EQ(len, bytes.size());
        return "(null)";
    }
    // Equality with the terminated length also proves that the text holds no NUL before its end.
    EXPECT_EQ(len, std::char_traits<char>::length(text.get()));
    return std::string(text.get(), len);
}

// Runs the decoder; "(null)" for a null result, with *len checked to be left alone.
std::string Decode(const char* text) {
    unsigned long len = kUntouched;
    std::unique_ptr<unsigned char, FreeDeleter> bytes(ZQCrpytoBASE64::base64decode(text, &len));
    if (!bytes) {
        EXPECT_EQ(len, kUntouched);
        return "(null)";
    }
    // The length leaves the terminator out; decoded data may itself contain zeros, so the string
    // is built from len.
    EXPECT_EQ(bytes.get()[len], 0) << "no 0 byte after the decoded bytes";
    return std::string(reinterpret_cast<const char*>(bytes.get()), len);
}

TEST(Base64Test, Rfc4648Vectors) {
    const struct {
        const char* bytes;
        const char* text;
    } cases[] = {
        {"f", "Zg=="},        {"fo", "Zm8="},        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(Encode(c.bytes), c.text);
        EXPECT_EQ(Decode(c.text), c.bytes);
    }
}

TEST(Base64Test, NullAndEmptyGiveNullAndKeepLen) {
    EXPECT_EQ(Encode(""), "(null)");
    unsigned long len = 3;
    EXPECT_EQ(ZQCrpytoBASE64::base64encode(nullptr, &len), nullptr);
    EXPECT_EQ(len, 3u);
    // A valid byte leaves the null length as the only reason for the null result.
    const unsigned char byte = 'a';
    EXPECT_EQ(ZQCrpytoBASE64::base64encode(&byte, nullptr), nullptr);

    EXPECT_EQ(Decode(""), "(null)");
    EXPECT_EQ(Decode(nullptr), "(null)");
    EXPECT_EQ(ZQCrpytoBASE64::base64decode("QUJD", nullptr), nullptr);
}

TEST(Base64Test, EncodesBinaryAndLongInputOnOneLine) {
    // The explicit size is needed because the first byte is NUL. The first three bytes split into
    // 0, 15, 63, 62, which is "AP/+".
    EXPECT_EQ(Encode(std::string("\x00\xff\xfe\x80", 4)), "AP/+gA==");
    const std::string text = Encode(std::string(3000, '\xff'));
    EXPECT_EQ(text, std::string(4000, '/'));
}

TEST(Base64Test, DecoderCases) {
    // In the malformed rows an outside character counts as -1 and removes the byte it ends. "Q=QQ"
    // is 16, -1, 16, 16: the first byte is dropped, the second is (-16 + 4) & 0xFF = 0xF4, the
    // third 0x10.
    const struct {
        const char* name;
        const char* text;
        std::string bytes;
    } cases[] = {
        {"two tokens", "QUJD\nREVG", "ABCDEF"},
        {"separators around and between", "  QUJD\r\n\tREVG  ", "ABCDEF"},
        {"one to three extra characters dropped", "QUJDR", "ABC"},
        {"two extra characters", "QUJDRE", "ABC"},
        {"three extra characters", "QUJDREV", "ABC"},
        {"no group across tokens", "QUJDRE\nVG", "ABC"},
        {"three characters", "QUJ", ""},
        {"two characters", "QU", ""},
        {"one character", "Q", ""},
        {"separators only", "\n\n", ""},
        {"padding inside", "QQ==QUI=", "AAB"},
        {"padded last token", "QUJDREVG\nRw==", "ABCDEFG"},
        {"leading =", "=QUJ", "\xFD\x05\x09"},
        {"= second", "Q=QQ", "\xF4\x10"},
        {"= third", "QQ=Q", "\x41\xD0"},
        {"other character", "QU*D", "\x41\xC3"},
        {"nothing in the alphabet", "****", ""},
        {"high byte", "Q\x80QQ", "\xF4\x10"},
        {"all padding", "====", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Decode(c.text), c.bytes);
    }
}

TEST(Base64Test, DecoderLeavesItsTextUnchanged) {
    // Separators at the start, middle and end would reveal a decoder that splits tokens by
    // overwriting them.
    const std::string original = "  QUJD\r\n\tREVG  ";
    std::string text = original;
    EXPECT_EQ(Decode(text.c_str()), "ABCDEF");
    EXPECT_EQ(text, original);
}

TEST(Base64Test, DecodesLinesOfEncodedText) {
    std::string bytes;
    for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i * 7);
    const std::string text = Encode(bytes);
    std::string lines;
    // The width must be a multiple of 4, since groups do not continue across tokens. The 1000
    // bytes become 1336 characters: 17 lines of 76 and one of 44.
    for (std::size_t i = 0; i < text.size(); i += 76) lines += text.substr(i, 76) + "\r\n";
    EXPECT_EQ(Decode(lines.c_str()), bytes);
}

}  // namespace
