#ifndef ZQ_BASE_PLATFORM_MEDIA_ASSET_H
#define ZQ_BASE_PLATFORM_MEDIA_ASSET_H

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/zq_base/platform/rgb_image.h"

namespace libzq::platform {

// A four-character code with its first character in the most significant byte:
// FourCharCode("avc1") == 0x61766331.
constexpr std::uint32_t FourCharCode(const char (&code)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

// One video track of an asset. Attached pictures (cover art) are not tracks.
//
// `codec_code` names the codec whatever the container calls it: 'avc1' H.264,
// 'hvc1' HEVC (also for hev1 files), 'mp4v' MPEG-4 Part 2, 'mp1v' MPEG-1,
// 'mp2v' MPEG-2, 'h263' H.263, 'SVQ1' and 'SVQ3' Sorenson Video. Other codecs
// carry the container's four-character tag when it has a printable one, else
// 'vp08' VP8, 'vp09' VP9, 'av01' AV1, 'jpeg' Motion JPEG, 'FLV1' Sorenson H.263,
// 'theo' Theora, else 0.
struct VideoTrack {
    int stream_index = -1;
    std::uint32_t codec_code = 0;
};

// Metadata formats and key spaces that assets list.
inline constexpr char kMetadataFormatID3[] = "org.id3";
inline constexpr char kMetadataFormatiTunes[] = "com.apple.itunes";
inline constexpr char kMetadataFormatXiph[] = "org.xiph.metadata";  // FLAC and Vorbis comments
inline constexpr char kMetadataFormatOther[] = "org.ffmpeg.metadata";
inline constexpr char kMetadataKeySpaceID3[] = "org.id3";
inline constexpr char kMetadataKeySpaceiTunes[] = "itsk";
inline constexpr char kMetadataKeySpaceXiph[] = "org.xiph";
inline constexpr char kMetadataKeySpaceOther[] = "org.ffmpeg";

inline constexpr char kMetadataCommonKeyArtwork[] = "artwork";

using Bytes = std::vector<std::uint8_t>;

// A metadata item's value: a byte string, or a dictionary of byte strings
// (ID3 pictures: the picture under "data").
struct MetadataValue {
    enum class Kind { kBytes, kDictionary };
    Kind kind = Kind::kBytes;
    Bytes bytes;
    std::map<std::string, Bytes> dictionary;
};

struct MetadataItem {
    std::string common_key;  // empty when the item has none
    std::string key_space;
    MetadataValue value;
};

// A media file opened for reading its properties. Opening and every later
// call are bounded: a probe of at most a few megabytes, and a deadline after
// which FFmpeg gives up, so broken or hostile files end in a failure, not a
// hang. Only the local file is read (no other protocol is allowed).
class MediaAsset {
public:
    // The asset of the file at `path`; nullptr when the file cannot be opened
    // or is no media file the platform knows.
    static std::unique_ptr<MediaAsset> Open(const std::string& path);
    ~MediaAsset();
    MediaAsset(const MediaAsset&) = delete;
    MediaAsset& operator=(const MediaAsset&) = delete;

    // Duration in seconds; NaN when the file tells none.
    double DurationSeconds();

    // The video tracks, in the file's order.
    std::vector<VideoTrack> VideoTracks();

    // The picture of `track` shown at or before `seconds` from the start: the
    // one decoded from the last keyframe at or before that time, else from the
    // track's first keyframe. Found by seeking where the container can place
    // the time, else by reading the file from its start; pictures the decoder
    // flags as corrupt are passed over. Turned by the track's display rotation
    // (multiples of 90 degrees) and scaled to the display aspect ratio. Empty
    // when no picture decodes or `seconds` is not a finite number.
    std::optional<RgbImage> FrameImageAt(const VideoTrack& track, double seconds);

    // The metadata format identifiers, in order; then each format's items in order.
    // Items are the embedded pictures (common key "artwork"): ID3 pictures in
    // the ID3 key space with a dictionary value, MP4 'covr' in the iTunes key
    // space, FLAC and Vorbis-comment pictures in the Xiph key space, others in
    // a key space of their own; all but the ID3 ones carry the bytes as value.
    std::vector<std::string> AvailableMetadataFormats();
    std::vector<MetadataItem> MetadataForFormat(const std::string& format);

private:
    struct Impl;
    explicit MediaAsset(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace libzq::platform

#endif  // ZQ_BASE_PLATFORM_MEDIA_ASSET_H
