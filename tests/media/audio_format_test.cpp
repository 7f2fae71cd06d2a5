/*
 * Feeds ID3v2 headers to AudioFormatId3TagSize and checks both the status and the whole tag size
 * it reports.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/zq_base/platform/audio_file.h"

namespace {

using namespace libzq::platform;

// Gives ten bytes: the mark, the major version, a zero revision, the flags and four size bytes.
// The size comes as a std::string with an explicit length because its bytes may be zero.
std::string Header(char major, char flags, const std::string& size) {
    return std::string("ID3") + major + '\0' + flags + size;
}

// Each size byte carries seven bits, so 02 01 means 2 * 128 + 1 = 257, and the ten header bytes
// are added. A version 4 footer adds ten more: 10 + 5 + 10 = 25. A size byte of 0x80 has the
// eighth bit set and is refused.
TEST(AudioFormatId3TagSizeTest, SizeFromTheHeaderOrTheStatusOfWhatIsWrong) {
    const struct {
        const char* name;
        std::string bytes;
        std::uint32_t output_size;
        AudioStatus status;
        std::uint32_t size;
    } cases[] = {
        {"v2.3", Header(3, 0, std::string("\x00\x00\x02\x01", 4)), 4, 0, 10 + 257},
        {"v2.4 with footer", Header(4, 0x10, std::string("\x00\x00\x00\x05", 4)), 4, 0, 25},
        // Only version 4 knows a footer.
        {"v2.3 footer flag", Header(3, 0x10, std::string("\x00\x00\x00\x05", 4)), 4, 0, 15},
        {"too few bytes", "ID3\x03", 4, kAudioFormatBadSpecifierSizeError, 0},
        {"no bytes", "", 4, kAudioFormatBadSpecifierSizeError, 0},
        {"no ID3 header", std::string(10, 'x'), 4, kAudioFormatUnsupportedDataFormatError, 0},
        {"unknown version", Header(9, 0, std::string(4, '\0')), 4, kAudioFormatUnknownFormatError,
         0},
        {"size not syncsafe", Header(3, 0, std::string("\x00\x00\x00\x80", 4)), 4,
         kAudioFormatUnknownFormatError, 0},
        {"output of 8 bytes", Header(3, 0, std::string(4, '\0')), 8,
         kAudioFormatBadPropertySizeError, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t output_size = c.output_size;
        std::uint32_t size = 0;
        EXPECT_EQ(AudioFormatId3TagSize(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()),
                                        &output_size, &size),
                  c.status);
        // Failing cases expect 0, the value that size started with.
        EXPECT_EQ(size, c.size);
    }
    std::uint32_t output_size = 4;
    std::uint32_t size = 0;
    EXPECT_EQ(AudioFormatId3TagSize(nullptr, 10, &output_size, &size),
              kAudioFormatUnspecifiedError);
}

}  // namespace
