/*
 * Parses an ID3v2 tag held in memory and collects its text frames whose encoding byte is 0.
 * Latin1TextFrames drives the work: ParseHeader validates the ten header bytes, FrameBytes reduces
 * the rest to a plain run of frames, and a loop then steps from frame to frame, handing text
 * frames to FrameData to strip their prefixes. The major version from the header picks the layout
 * at each step, and no state outlives a call.
 */
#include "core/zq_base/platform/audio_file_id3.h"

#include <algorithm>
#include <cstring>

#include "core/zq_base/support/byte_order.h"

namespace libzq::platform::id3 {
namespace {

// Each byte carries seven bits, so 00 00 02 01 gives 2 * 128 + 1 = 257. Four bytes with clear top
// bits stay below 2^28.
std::uint32_t SyncsafeInteger(const std::uint8_t* bytes) {
    return (static_cast<std::uint32_t>(bytes[0]) << 21) |
           (static_cast<std::uint32_t>(bytes[1]) << 14) |
           (static_cast<std::uint32_t>(bytes[2]) << 7) | bytes[3];
}

// Version 2 gives frame sizes in three bytes, most significant first.
std::uint32_t BigEndian24(const std::uint8_t* bytes) {
    return (static_cast<std::uint32_t>(bytes[0]) << 16) |
           (static_cast<std::uint32_t>(bytes[1]) << 8) | bytes[2];
}

// Undoes unsynchronisation: 0xFF 0x00 becomes 0xFF.
std::vector<std::uint8_t> Resynchronised(const std::uint8_t* bytes, std::size_t size) {
    std::vector<std::uint8_t> out;
    out.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(bytes[i]);
        // Steps over the inserted zero only, so FF 00 00 becomes FF 00. A final FF has no
        // successor to look at and is kept.
        if (bytes[i] == 0xff && i + 1 < size && bytes[i + 1] == 0x00) ++i;
    }
    return out;
}

// The frames and padding of the tag, with the tag-wide unsynchronisation of
// versions 2 and 3 undone and an extended header skipped; empty when the tag
// gives no way to its frames.
std::vector<std::uint8_t> FrameBytes(const std::vector<std::uint8_t>& tag, const Header& header) {
    // The subtraction relies on ParseHeader having accepted the tag, which proves at least
    // kHeaderSize bytes. A tag cut short yields the bytes that are there.
    const std::size_t available = std::min<std::size_t>(header.body_size, tag.size() - kHeaderSize);
    std::vector<std::uint8_t> body(
        tag.begin() + kHeaderSize,
        tag.begin() + static_cast<std::ptrdiff_t>(kHeaderSize + available));
    const int version = header.major_version;
    // Comes before the extended header is measured, since that size is read from the restored
    // bytes. Version 4 is left alone here because FrameData undoes it frame by frame.
    if (version < 4 && (header.flags & 0x80) != 0) body = Resynchronised(body.data(), body.size());
    if ((header.flags & 0x40) == 0) return body;
    if (version == 2 || body.size() < 4) return {};  // version 2: a compressed tag
    // The version 3 size leaves out its own four bytes, while the version 4 size counts them: a
    // stored 6 removes 10 bytes in version 3 and 6 in version 4.
    const std::size_t extended = version == 3
                                     ? 4 + std::size_t{support::LoadBigEndian32(body.data())}
                                     : SyncsafeInteger(body.data());
    if (extended >= body.size()) return {};
    body.erase(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(extended));
    return body;
}

// The data of one frame as it stands, without the bytes its format flags put
// before it; false when compression or encryption keeps it out of reach.
bool FrameData(int version, const std::uint8_t* frame, const std::uint8_t* data, std::size_t size,
               std::vector<std::uint8_t>* out) {
    std::size_t skip = 0;
    bool unsynchronised = false;
    if (version == 3) {
        // Byte 9 belongs to the frame header only in versions 3 and 4; a version 2 header is six
        // bytes long and has no flags.
        const std::uint8_t format_flags = frame[9];
        if ((format_flags & 0xc0) != 0) return false;  // compression, encryption
        if (format_flags & 0x20) skip += 1;            // group identifier
    } else if (version == 4) {
        const std::uint8_t format_flags = frame[9];
        if ((format_flags & 0x0c) != 0) return false;  // compression, encryption
        if (format_flags & 0x40) skip += 1;            // group identifier
        if (format_flags & 0x01) skip += 4;            // data length indicator
        unsynchronised = (format_flags & 0x02) != 0;
    }
    // Success therefore means at least one byte of output, which the caller needs before it looks
    // at the encoding byte. Version 4 flags of 0x41 skip 1 + 4 = 5 bytes, so a frame of size 5 is
    // refused.
    if (skip >= size) return false;
    if (unsynchronised) {
        *out = Resynchronised(data + skip, size - skip);
    } else {
        out->assign(data + skip, data + size);
    }
    return true;
}

}  // namespace

AudioStatus ParseHeader(const std::uint8_t* bytes, std::size_t size, Header* header) {
    // Must come first, as the checks below read up to byte 9. The output header is written only
    // after every check has passed.
    if (size < kHeaderSize) return kAudioFormatBadSpecifierSizeError;
    if (std::memcmp(bytes, "ID3", 3) != 0) return kAudioFormatUnsupportedDataFormatError;
    const int major = bytes[3];
    if (major < 2 || major > 4 || bytes[4] == 0xff) return kAudioFormatUnknownFormatError;
    // A set top bit would spill into the neighbouring seven-bit group when the size is put
    // together.
    for (std::size_t i = 6; i < kHeaderSize; ++i) {
        if (bytes[i] & 0x80) return kAudioFormatUnknownFormatError;
    }
    header->major_version = major;
    header->flags = bytes[5];
    header->body_size = SyncsafeInteger(bytes + 6);
    // Only version 4 has a footer, flagged in the header.
    const bool footer = major == 4 && (header->flags & 0x10) != 0;
    // A version 4 body of 257 bytes with a footer gives 10 + 257 + 10 = 277. The seven-bit size
    // keeps this sum well inside 32 bits.
    header->total_size = static_cast<std::uint32_t>(kHeaderSize) + header->body_size +
                         (footer ? static_cast<std::uint32_t>(kHeaderSize) : 0);
    return 0;
}

std::vector<Latin1TextFrame> Latin1TextFrames(const std::vector<std::uint8_t>& tag) {
    std::vector<Latin1TextFrame> frames;
    Header header;
    if (ParseHeader(tag.data(), tag.size(), &header) != 0) return frames;
    const std::vector<std::uint8_t> body = FrameBytes(tag, header);
    const int version = header.major_version;
    // Version 2 has a three-byte identifier and a three-byte size; the later versions have four of
    // each and two flag bytes.
    const std::size_t frame_header = version == 2 ? 6 : 10;
    const std::size_t id_length = version == 2 ? 3 : 4;
    std::size_t position = 0;
    // A zero where an identifier would start marks the padding and ends the walk.
    while (position + frame_header <= body.size() && body[position] != 0) {
        const std::uint8_t* frame = body.data() + position;
        const std::string id(reinterpret_cast<const char*>(frame), id_length);
        const std::uint32_t size = version == 2   ? BigEndian24(frame + 3)
                                   : version == 3 ? support::LoadBigEndian32(frame + 4)
                                                  : SyncsafeInteger(frame + 4);
        const std::size_t data_start = position + frame_header;
        // The loop condition keeps data_start within the body, so the subtraction cannot wrap, and
        // a huge size is never added to a position. An overlong frame ends the walk, keeping the
        // frames already found.
        if (size > body.size() - data_start) break;
        std::vector<std::uint8_t> data;
        if (id[0] == 'T' && FrameData(version, frame, body.data() + data_start, size, &data) &&
            data[0] == 0) {
            // Data of 00 41 42 00 43 gives "AB". Without a NUL the text runs to the end of the
            // frame, and a lone encoding byte gives an empty text.
            auto end = std::find(data.begin() + 1, data.end(), std::uint8_t{0});
            frames.push_back({id, std::string(data.begin() + 1, end)});
        }
        // Moves on by at least the frame header, so a frame of size 0 cannot stall the loop.
        position = data_start + size;
    }
    return frames;
}

const char* InfoKeyOfFrame(const std::string& id) {
    if (id == "TIT2" || id == "TT2") return kInfoKeyTitle;
    if (id == "TPE1" || id == "TP1") return kInfoKeyArtist;
    if (id == "TALB" || id == "TAL") return kInfoKeyAlbum;
    return nullptr;
}

}  // namespace libzq::platform::id3
