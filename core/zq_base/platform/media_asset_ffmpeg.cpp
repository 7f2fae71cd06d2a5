/*
 * Reads a media file's duration, video tracks, embedded pictures and single frames through FFmpeg.
 * The member calls share the one input that Open stores in Impl, and those that need stream
 * properties run EnsureStreamInfo before they look at the streams. A VideoTrack carries a stream
 * index out to the caller, and FrameImageAt checks it again when it comes back. A frame then goes
 * from DecodePictureAt through ConvertToRgb, which gives it its display width, to Rotate.
 */
#include "core/zq_base/platform/media_asset.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstring>
#include <limits>

#include "core/zq_base/platform/ffmpeg_support.h"
#include "core/zq_base/platform/media_asset_frame_ffmpeg.h"

namespace libzq::platform {
namespace {

using ffmpeg::CodecContextPtr;
using ffmpeg::FramePtr;

// Lets a smart pointer free the scaler on each way out of ConvertToRgb.
struct SwsContextDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextDeleter>;

// The four bytes must lie between space (0x20) and '~' (0x7e). A tag with a zero byte therefore
// fails, and CodecCode goes on to its second switch.
bool IsPrintableTag(std::uint32_t tag) {
    for (int shift = 0; shift < 32; shift += 8) {
        unsigned byte = (tag >> shift) & 0xff;
        if (byte < 0x20 || byte > 0x7e) return false;
    }
    return true;
}

// FFmpeg keeps a tag's first character in the least significant byte.
std::uint32_t FirstCharacterMostSignificant(std::uint32_t tag) {
    // "avc1" arrives as 0x31637661 and leaves as 0x61766331, the order FourCharCode gives.
    return ((tag & 0xff) << 24) | ((tag & 0xff00) << 8) | ((tag >> 8) & 0xff00) | (tag >> 24);
}

// The two switches cannot be merged: codecs in the first win over the container's tag, those in
// the second yield to a printable one. H.264 tagged "H264" still gives 'avc1', but Motion JPEG
// tagged "MJPG" gives 'MJPG'.
std::uint32_t CodecCode(const AVCodecParameters& parameters) {
    switch (parameters.codec_id) {
        case AV_CODEC_ID_H264:
            return FourCharCode("avc1");
        case AV_CODEC_ID_HEVC:
            return FourCharCode("hvc1");
        case AV_CODEC_ID_MPEG4:
            return FourCharCode("mp4v");
        case AV_CODEC_ID_MPEG1VIDEO:
            return FourCharCode("mp1v");
        case AV_CODEC_ID_MPEG2VIDEO:
            return FourCharCode("mp2v");
        case AV_CODEC_ID_H263:
            return FourCharCode("h263");
        case AV_CODEC_ID_SVQ1:
            return FourCharCode("SVQ1");
        case AV_CODEC_ID_SVQ3:
            return FourCharCode("SVQ3");
        default:
            break;
    }
    if (parameters.codec_tag != 0 && IsPrintableTag(parameters.codec_tag)) {
        return FirstCharacterMostSignificant(parameters.codec_tag);
    }
    switch (parameters.codec_id) {
        case AV_CODEC_ID_VP8:
            return FourCharCode("vp08");
        case AV_CODEC_ID_VP9:
            return FourCharCode("vp09");
        case AV_CODEC_ID_AV1:
            return FourCharCode("av01");
        case AV_CODEC_ID_MJPEG:
            return FourCharCode("jpeg");
        case AV_CODEC_ID_FLV1:
            return FourCharCode("FLV1");
        case AV_CODEC_ID_THEORA:
            return FourCharCode("theo");
        default:
            return 0;
    }
}

// FFmpeg presents cover art as a video stream as well, so the type alone does not tell a track.
bool IsVideoTrack(const AVStream& stream) {
    return stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
           (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) == 0;
}

bool IsAttachedPicture(const AVStream& stream) {
    return (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
}

// Clockwise turn, in degrees (0, 90, 180 or 270), that shows the track as intended.
int DisplayRotation(const AVStream& stream) {
    const std::uint8_t* matrix = nullptr;
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(60, 29, 100)
    // From this libavcodec version on, the matrix is read from the codec parameters; before it,
    // from the stream itself.
    const AVPacketSideData* side_data =
        av_packet_side_data_get(stream.codecpar->coded_side_data,
                                stream.codecpar->nb_coded_side_data, AV_PKT_DATA_DISPLAYMATRIX);
    // The matrix is nine 32-bit integers; a shorter block is ignored, since
    // av_display_rotation_get would read past its end.
    if (side_data != nullptr && side_data->size >= 9 * sizeof(std::int32_t)) {
        matrix = side_data->data;
    }
#else
    std::size_t size = 0;
    matrix = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (size < 9 * sizeof(std::int32_t)) matrix = nullptr;
#endif
    if (matrix == nullptr) return 0;
    double counterclockwise =
        av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
    // A matrix that describes no rotation gives NaN, which lround could not turn into a usable
    // number.
    if (!std::isfinite(counterclockwise)) return 0;
    // The sign flips because FFmpeg counts counterclockwise. 90 gives -1 quarter turn, and since %
    // keeps the sign, adding 4 makes it 3, that is 270 clockwise. Other angles go to the nearest
    // quarter: 80 also ends as 270.
    long quarter_turns = std::lround(-counterclockwise / 90.0) % 4;
    return static_cast<int>((quarter_turns + 4) % 4) * 90;
}

bool IsFullRange(const AVFrame& frame) {
    // The YUVJ formats mean full range by themselves, whatever the range field says; for other
    // formats that field decides.
    switch (frame.format) {
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUVJ444P:
        case AV_PIX_FMT_YUVJ440P:
        case AV_PIX_FMT_YUVJ411P:
            return true;
        default:
            return ffmpeg::EnumValue(frame.color_range) == AVCOL_RANGE_JPEG;
    }
}

// The colour matrix of the frame as the scaler names it; the scaler's default
// for one that is unspecified or unknown.
int ScalerColorspace(const AVFrame& frame) {
    return ffmpeg::EnumValueBelow(frame.colorspace, AVCOL_SPC_NB, SWS_CS_DEFAULT);
}

// The frame in 8-bit RGB, `display_width` wide: any pixel format and depth,
// with the source's colour matrix and range honoured.
std::optional<RgbImage> ConvertToRgb(const AVFrame& frame, int display_width) {
    if (frame.width <= 0 || frame.height <= 0 || display_width <= 0) return std::nullopt;
    // Only the width is scaled; the height stays as decoded, so the aspect ratio is applied in one
    // direction.
    SwsContextPtr scaler(sws_getContext(
        frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), display_width,
        frame.height, AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler) return std::nullopt;
    const AVPixFmtDescriptor* descriptor =
        av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    // RGB sources have no YUV matrix to set. For the others the output is asked for in full range,
    // with brightness 0 and with contrast and saturation at 1 << 16, which is 1.0 in 16.16 fixed
    // point.
    if (descriptor != nullptr && (descriptor->flags & AV_PIX_FMT_FLAG_RGB) == 0) {
        // sws_getCoefficients falls back to BT.601 for matrices it has no table for.
        sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(ScalerColorspace(frame)),
                                 IsFullRange(frame) ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                 0, 1 << 16, 1 << 16);
    }
    RgbImage image;
    image.width = display_width;
    image.height = frame.height;
    // Rows aligned for the scaler's vector code, which may write past the last pixel.
    image.stride = (display_width * 3 + 63) & ~63;
    // At width 100 a row has 300 bytes and a stride of 320, but at width 64 both are 192, so the
    // last row has no padding of its own; the 64 spare bytes give it room. The cast makes the
    // product in size_t and not in int.
    image.pixels.resize(static_cast<std::size_t>(image.stride) * frame.height + 64);
    // RGB24 is packed into a single plane, so the other three stay null.
    std::uint8_t* planes[4] = {image.pixels.data(), nullptr, nullptr, nullptr};
    int strides[4] = {image.stride, 0, 0, 0};
    int rows =
        sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
    // A negative result is an error and a smaller one an incomplete picture; neither is handed on.
    if (rows != frame.height) return std::nullopt;
    return image;
}

// Walks the output and fetches the source pixel for each place, so that every output pixel is set
// once. `degrees` is a clockwise turn as DisplayRotation gives it; a value other than 90, 180 or
// 270 copies the picture unturned.
RgbImage Rotate(const RgbImage& source, int degrees) {
    RgbImage rotated;
    const bool sideways = degrees == 90 || degrees == 270;
    rotated.width = sideways ? source.height : source.width;
    rotated.height = sideways ? source.width : source.height;
    // The result is tightly packed, while the source may have padded rows; hence each side is
    // addressed with its own stride.
    rotated.stride = rotated.width * 3;
    rotated.pixels.resize(static_cast<std::size_t>(rotated.stride) * rotated.height);
    for (int y = 0; y < rotated.height; ++y) {
        std::uint8_t* out = rotated.pixels.data() + static_cast<std::size_t>(y) * rotated.stride;
        for (int x = 0; x < rotated.width; ++x, out += 3) {
            int source_x = x;
            int source_y = y;
            // The source's bottom left corner moves to the top left. With a 4x2 source the output
            // is 2x4, and its pixel x=1, y=3 comes from source x=3, y=0.
            if (degrees == 90) {
                source_x = y;
                source_y = source.height - 1 - x;
            } else if (degrees == 180) {
                source_x = source.width - 1 - x;
                source_y = source.height - 1 - y;
            } else if (degrees == 270) {
                // Here the source's top right corner moves to the top left.
                source_x = source.width - 1 - y;
                source_y = x;
            }
            const std::uint8_t* in = source.pixels.data() +
                                     static_cast<std::size_t>(source_y) * source.stride +
                                     static_cast<std::size_t>(source_x) * 3;
            std::memcpy(out, in, 3);
        }
    }
    return rotated;
}

// `start` + `offset`, or `start` when the offset is not positive or the sum
// leaves the range (a damaged start time).
std::int64_t TimeAfter(std::int64_t start, std::int64_t offset) {
    if (offset <= 0) return start;
    // The test subtracts because the sum itself could overflow. With a `start` of 0 or less and a
    // positive offset it cannot.
    if (start > 0 && offset > std::numeric_limits<std::int64_t>::max() - start) return start;
    return start + offset;
}

// Which metadata format (and key space) the pictures of a container belong to.
struct PictureFormat {
    // Both texts point to constants that live as long as the program, so the struct can be copied
    // freely and owns nothing.
    const char* format;
    const char* key_space;
    // True when the picture goes under "data" in a dictionary, false when it is the value itself.
    bool dictionary_value;
};

PictureFormat PictureFormatOf(const AVInputFormat& input) {
    const std::string names = input.name != nullptr ? input.name : "";
    auto named = [&names](const char* name) {
        // Demuxer names are comma-separated lists such as "mov,mp4,m4a,3gp,3g2,mj2".
        std::string::size_type start = 0;
        while (start <= names.size()) {
            std::string::size_type end = names.find(',', start);
            if (end == std::string::npos) end = names.size();
            // Compares a whole list entry, so "mp" does not match "mp4".
            if (names.compare(start, end - start, name) == 0) return true;
            // After the last entry `end` is the list's length, so `start` passes it and the loop
            // ends.
            start = end + 1;
        }
        return false;
    };
    if (named("mov") || named("mp4")) {
        return {kMetadataFormatiTunes, kMetadataKeySpaceiTunes, false};
    }
    if (named("flac") || named("ogg")) return {kMetadataFormatXiph, kMetadataKeySpaceXiph, false};
    // FFmpeg reads pictures of these containers from their ID3v2 tags.
    if (named("mp3") || named("aac") || named("wav") || named("aiff") || named("w64")) {
        return {kMetadataFormatID3, kMetadataKeySpaceID3, true};
    }
    return {kMetadataFormatOther, kMetadataKeySpaceOther, false};
}

}  // namespace

// Keeps the FFmpeg types out of the class declaration, so its users need no FFmpeg headers.
struct MediaAsset::Impl {
    std::unique_ptr<ffmpeg::InputFile> input;
};

MediaAsset::MediaAsset(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because destroying the unique_ptr needs the complete Impl.
MediaAsset::~MediaAsset() = default;

std::unique_ptr<MediaAsset> MediaAsset::Open(const std::string& path) {
    std::unique_ptr<ffmpeg::InputFile> input = ffmpeg::InputFile::Open(path);
    if (!input) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->input = std::move(input);
    // The constructor is private, which std::make_unique could not reach.
    return std::unique_ptr<MediaAsset>(new MediaAsset(std::move(impl)));
}

double MediaAsset::DurationSeconds() {
    impl_->input->EnsureStreamInfo();
    const AVFormatContext& format = impl_->input->format();
    if (format.duration != AV_NOPTS_VALUE && format.duration >= 0) {
        // The container's duration counts in units of 1/AV_TIME_BASE second, microseconds: 2500000
        // gives 2.5.
        return static_cast<double>(format.duration) / AV_TIME_BASE;
    }
    double longest = std::numeric_limits<double>::quiet_NaN();
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVStream& stream = *format.streams[i];
        if (stream.duration == AV_NOPTS_VALUE || stream.duration < 0) continue;
        // Each stream counts in its own time base: 450000 ticks of 1/90000 are 5 seconds.
        double seconds = static_cast<double>(stream.duration) * av_q2d(stream.time_base);
        // Comparisons with NaN are false, so without the isnan test the first duration would never
        // be taken. If no stream has one, NaN is returned.
        if (std::isnan(longest) || seconds > longest) longest = seconds;
    }
    return longest;
}

std::vector<VideoTrack> MediaAsset::VideoTracks() {
    impl_->input->EnsureStreamInfo();
    std::vector<VideoTrack> tracks;
    const AVFormatContext& format = impl_->input->format();
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVStream& stream = *format.streams[i];
        if (!IsVideoTrack(stream)) continue;
        // The index counts all streams, not just video ones, as FrameImageAt uses it directly on
        // the stream array.
        tracks.push_back({static_cast<int>(i), CodecCode(*stream.codecpar)});
    }
    return tracks;
}

std::optional<RgbImage> MediaAsset::FrameImageAt(const VideoTrack& track, double seconds) {
    // A NaN would slip through the clamp further down as 1e12, since fmin returns its other
    // operand.
    if (!std::isfinite(seconds)) return std::nullopt;
    impl_->input->EnsureStreamInfo();
    AVFormatContext& format = impl_->input->format();
    if (track.stream_index < 0 || static_cast<unsigned>(track.stream_index) >= format.nb_streams) {
        return std::nullopt;
    }
    AVStream& stream = *format.streams[track.stream_index];
    if (!IsVideoTrack(stream)) return std::nullopt;
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (codec == nullptr) return std::nullopt;
    // The decoder is new for each call, so no decoding state carries over from an earlier frame;
    // the demuxer is shared.
    CodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream.codecpar) < 0) {
        return std::nullopt;
    }
    // One frame is wanted: more threads would only add start-up and reordering delay.
    decoder->thread_count = 1;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return std::nullopt;

    // Only this track's packets are of interest; the demuxer can drop the others unread.
    ffmpeg::DiscardAllStreamsBut(format, stream.index);
    impl_->input->RestartDeadline();
    // A track need not begin at 0. `seconds` counts from its own start, which is added back for
    // the target.
    const std::int64_t start = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0;
    // Negative times become 0, and the upper clamp keeps the product at 1e15 at most, well inside
    // 64 bits.
    const std::int64_t milliseconds = std::llround(std::fmax(0.0, std::fmin(seconds, 1e12)) * 1000);
    // With a time base of 1/90000 and a start of 9000, 1.5 seconds are 1500 ms, 135000 ticks, and
    // the target is 144000.
    const std::int64_t target =
        TimeAfter(start, av_rescale_q(milliseconds, AVRational{1, 1000}, stream.time_base));
    std::optional<FramePtr> frame =
        ffmpeg::DecodePictureAt(*impl_->input, stream.index, *decoder, start, target);
    if (!frame) return std::nullopt;

    const AVFrame& picture = **frame;
    int display_width = picture.width;
    AVRational aspect = av_guess_sample_aspect_ratio(&format, &stream, frame->get());
    // Pixels need not be square: a 720 wide picture with ratio 64:45 is shown 1024 wide. An
    // unknown ratio has a zero in it and leaves the width alone.
    if (aspect.num > 0 && aspect.den > 0 && aspect.num != aspect.den) {
        long scaled = std::lround(static_cast<double>(picture.width) * aspect.num / aspect.den);
        // A damaged ratio could ask for a huge picture; beyond 16384 the decoded width is kept.
        if (scaled > 0 && scaled <= 16384) display_width = static_cast<int>(scaled);
    }
    std::optional<RgbImage> image = ConvertToRgb(picture, display_width);
    if (!image) return std::nullopt;
    // The turn comes after the scaling because the pixel ratio belongs to the unturned picture:
    // 720x576 at 64:45 becomes 1024x576, then 576x1024 for a quarter turn.
    const int rotation = DisplayRotation(stream);
    if (rotation != 0) return Rotate(*image, rotation);
    return image;
}

std::vector<std::string> MediaAsset::AvailableMetadataFormats() {
    const AVFormatContext& format = impl_->input->format();
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        if (IsAttachedPicture(*format.streams[i])) {
            // The format depends on the container alone, so the first picture settles it and the
            // list has at most one entry.
            return {PictureFormatOf(*format.iformat).format};
        }
    }
    return {};
}

std::vector<MetadataItem> MediaAsset::MetadataForFormat(const std::string& identifier) {
    const AVFormatContext& format = impl_->input->format();
    const PictureFormat pictures = PictureFormatOf(*format.iformat);
    std::vector<MetadataItem> items;
    // Matches the one identifier AvailableMetadataFormats can give for this file; another gets an
    // empty list.
    if (identifier != pictures.format) return items;
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVStream& stream = *format.streams[i];
        if (!IsAttachedPicture(stream)) continue;
        const AVPacket& picture = stream.attached_pic;
        Bytes bytes;
        if (picture.data != nullptr && picture.size > 0) {
            // The packet stays with the stream, so the bytes are copied and the item may outlive
            // the asset. An empty packet still gives an item, with no bytes in it.
            bytes.assign(picture.data, picture.data + picture.size);
        }
        MetadataItem item;
        item.common_key = kMetadataCommonKeyArtwork;
        item.key_space = pictures.key_space;
        if (pictures.dictionary_value) {
            item.value.kind = MetadataValue::Kind::kDictionary;
            item.value.dictionary.emplace("data", std::move(bytes));
        } else {
            // `kind` is already kBytes by default, so only the bytes need setting.
            item.value.bytes = std::move(bytes);
        }
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace libzq::platform
