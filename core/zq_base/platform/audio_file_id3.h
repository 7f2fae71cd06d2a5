#ifndef ZQ_BASE_PLATFORM_AUDIO_FILE_ID3_H
#define ZQ_BASE_PLATFORM_AUDIO_FILE_ID3_H

// The parts of an ID3v2 tag that the audio file reads itself, beside FFmpeg.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/zq_base/platform/audio_file.h"

namespace libzq::platform::id3 {

inline constexpr std::size_t kHeaderSize = 10;

struct Header {
    int major_version = 0;
    std::uint8_t flags = 0;
    std::uint32_t body_size = 0;   // frames and padding, as the header gives it
    std::uint32_t total_size = 0;  // header, body and footer
};

// The header of an ID3v2 tag whose first `size` bytes are `bytes`; the
// audio-format failure status that says what is wrong when they are none.
AudioStatus ParseHeader(const std::uint8_t* bytes, std::size_t size, Header* header);

// A text frame that declares Latin-1 (encoding byte 0): its identifier and
// its first text, the bytes up to the first NUL, as they stand in the file.
struct Latin1TextFrame {
    std::string id;
    std::string text;
};

// The Latin-1 text frames (identifiers starting with 'T') of the tag whose
// bytes are `tag`, header first, in their order. Frames whose data cannot be
// reached (compressed, encrypted) are left out.
std::vector<Latin1TextFrame> Latin1TextFrames(const std::vector<std::uint8_t>& tag);

// The info-dictionary key that frame `id` fills (TIT2 and TT2 the title, TPE1
// and TP1 the artist, TALB and TAL the album); nullptr for other frames.
const char* InfoKeyOfFrame(const std::string& id);

}  // namespace libzq::platform::id3

#endif  // ZQ_BASE_PLATFORM_AUDIO_FILE_ID3_H
