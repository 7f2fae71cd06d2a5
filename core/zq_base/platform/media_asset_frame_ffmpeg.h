#ifndef ZQ_BASE_PLATFORM_MEDIA_ASSET_FRAME_FFMPEG_H
#define ZQ_BASE_PLATFORM_MEDIA_ASSET_FRAME_FFMPEG_H

// The search for the picture of a video track at a given time, for the FFmpeg
// media asset only.

#include <cstdint>
#include <optional>

#include "core/zq_base/platform/ffmpeg_support.h"

namespace libzq::platform::ffmpeg {

// Lets the demuxer drop every stream's packets but those of `stream_index` unread.
void DiscardAllStreamsBut(AVFormatContext& format, int stream_index);

// The picture of track `stream_index` shown at `target` (in the track's time
// base; `start` is its first time): decoded from the last key packet at or
// before `target`, else from the first key packet the track has. A picture the
// decoder flags as corrupt is passed over, and the reading goes on to the next
// key packet.
//
// The key packet is found by seeking to `target`, and further back while the
// seek lands past it (containers without an index place a time only roughly);
// where seeking fails, the file is read again from its start. `decoder` is
// open for the track, and the other streams are discarded.
std::optional<FramePtr> DecodePictureAt(InputFile& input, int stream_index, AVCodecContext& decoder,
                                        std::int64_t start, std::int64_t target);

}  // namespace libzq::platform::ffmpeg

#endif  // ZQ_BASE_PLATFORM_MEDIA_ASSET_FRAME_FFMPEG_H
