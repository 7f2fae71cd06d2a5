#include "core/zq_base/media/media.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/zq_base/media/media_rules.h"
#include "core/zq_base/platform/jpeg_encoder.h"
#include "core/zq_base/platform/media_asset.h"

namespace libzq::core {
namespace {

using namespace media_rules;

constexpr float kJpegQuality = 0.7f;

void ClearTag(MediaTag* tag) { *tag = MediaTag{}; }

// Stores `bytes` as the tag's artwork, followed by one zero byte.
void StoreArtwork(MediaTag* tag, const std::uint8_t* bytes, std::size_t size) {
    if (size == 0 || size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        return;
    }
    char* artwork = static_cast<char*>(std::calloc(size + 1, 1));
    if (artwork == nullptr) return;
    std::memcpy(artwork, bytes, size);
    tag->artwork = artwork;
    tag->artwork_len = static_cast<std::int32_t>(size);
}

void StoreFrameImage(MediaTag* tag, platform::MediaAsset& asset, const platform::VideoTrack& track,
                     float seconds) {
    // The product in single precision, then widened, at millisecond resolution.
    const float quarter = 0.25f * seconds;
    std::optional<platform::RgbImage> frame =
        asset.FrameImageAt(track, static_cast<double>(quarter));
    if (!frame) return;
    std::vector<std::uint8_t> jpeg = platform::EncodeJpeg(*frame, kJpegQuality);
    StoreArtwork(tag, jpeg.data(), jpeg.size());
}

}  // namespace

int ZQMedia::video_media_info(MediaTag* tag, char* path) {
    if (tag == nullptr) return 0;
    ClearTag(tag);
    if (path == nullptr) return 0;
    tag->title = CopyText(CutBeforeLastDot(FileNameOfPath(path)));

    std::unique_ptr<platform::MediaAsset> asset = platform::MediaAsset::Open(path);
    if (!asset) return 0;
    const float seconds = static_cast<float>(asset->DurationSeconds());
    tag->duration_ms = WholeSecondsAsMilliseconds(seconds);

    std::vector<platform::VideoTrack> tracks = asset->VideoTracks();
    if (tracks.empty()) return 0;
    const platform::VideoTrack& track = tracks.back();
    tag->media_subtype = static_cast<std::int32_t>(track.codec_code);
    if (!IsFrameImageCodec(track.codec_code)) return 0;
    StoreFrameImage(tag, *asset, track, seconds);
    return 0;
}

void ZQMedia::free_media_tag(MediaTag* tag) {
    if (tag == nullptr) return;
    void* fields[] = {tag->reserved_ptr1, tag->title,  tag->album,
                      tag->reserved_ptr2, tag->artist, tag->reserved_ptr3,
                      tag->reserved_ptr4, tag->artwork};
    for (void* field : fields) {
        if (field != nullptr) std::free(field);
    }
    std::free(tag);
}

}  // namespace libzq::core
