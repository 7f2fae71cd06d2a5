#include "core/zq_base/platform/media_asset_frame_ffmpeg.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace libzq::platform::ffmpeg {
namespace {

// Packets of the track read in one search for a key packet: far more than any
// group of pictures between two key packets holds.
constexpr int kMaxPacketsSearched = 20000;

// Packets decoded from a key packet on before the search gives up: enough for
// a decoder's reordering delay and a few damaged pictures.
constexpr int kMaxPacketsDecoded = 300;

// Packets kept from the last key packet on while the search reads on to the
// target: a decoder gives the key packet's picture within its reordering
// delay, and the picture comes out in any case when the decoder is drained.
constexpr std::size_t kMaxPacketsKept = 16;

// How far back before the target the search seeks at most, before it starts
// from the beginning: a few times the usual distance of key packets.
constexpr std::int64_t kMaxSecondsBack = 64;

std::int64_t PresentationTime(const AVPacket& packet) {
    return packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
}

std::int64_t DecodingTime(const AVPacket& packet) {
    return packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts;
}

bool IsKeyPacket(const AVPacket& packet) { return (packet.flags & AV_PKT_FLAG_KEY) != 0; }

bool IsSoundPicture(const AVFrame& frame) { return (frame.flags & AV_FRAME_FLAG_CORRUPT) == 0; }

// The packets of one track in file order, with room to put one back.
class TrackPackets {
public:
    TrackPackets(AVFormatContext& format, int stream_index)
        : format_(format), stream_index_(stream_index) {}

    // The next packet of the track; nullptr at the end of the file or on an error.
    PacketPtr Next() {
        if (put_back_) return std::move(put_back_);
        PacketPtr packet(av_packet_alloc());
        if (!packet) return nullptr;
        while (av_read_frame(&format_, packet.get()) >= 0) {
            if (packet->stream_index == stream_index_) return packet;
            av_packet_unref(packet.get());
        }
        return nullptr;
    }

    void PutBack(PacketPtr packet) { put_back_ = std::move(packet); }
    AVStream& stream() { return *format_.streams[stream_index_]; }

private:
    AVFormatContext& format_;
    int stream_index_;
    PacketPtr put_back_;
};

// The packets from one key packet on, the key packet first.
using PacketRun = std::vector<PacketPtr>;

struct SearchResult {
    bool read_any = false;
    PacketRun last_key;  // from the last key packet at or before the target; empty without one
};

// Where a key packet lies from the target, as far as its time tells.
enum class KeyPlace { kAtOrBefore, kAfter, kUnknown };

KeyPlace PlaceOfKeyPacket(const AVPacket& packet, std::int64_t target) {
    const std::int64_t shown = PresentationTime(packet);
    if (shown == AV_NOPTS_VALUE) return KeyPlace::kUnknown;
    return shown <= target ? KeyPlace::kAtOrBefore : KeyPlace::kAfter;
}

// True when the track's index shows `packet` to be its last key packet at or
// before `target`. Only an index that lists the other packets too (the sample
// table of MP4 or AVI) can show it; one of key packets alone may have gaps.
bool IndexShowsLastKeyPacket(AVStream& stream, const AVPacket& packet, std::int64_t target) {
    const int index = av_index_search_timestamp(&stream, target, AVSEEK_FLAG_BACKWARD);
    if (index < 0) return false;
    const AVIndexEntry* entry = avformat_index_get_entry(&stream, index);
    const AVIndexEntry* next = avformat_index_get_entry(&stream, index + 1);
    return entry != nullptr && next != nullptr && packet.pos >= 0 && entry->pos == packet.pos &&
           (next->flags & AVINDEX_KEYFRAME) == 0;
}

// Reads the track from where the demuxer stands and keeps the last key packet
// shown at or before `target`. Ends at the first packet decoded after the
// target or the first key packet shown after it, which is put back, or where
// the index shows that no later key packet comes before the target. A key
// packet without a time (raw streams have none) counts as the first one, but
// ends the search once one is kept, since it may lie past the target.
SearchResult SearchLastKeyPacket(TrackPackets& packets, std::int64_t target) {
    SearchResult result;
    for (int read = 0; read < kMaxPacketsSearched; ++read) {
        PacketPtr packet = packets.Next();
        if (!packet) break;
        result.read_any = true;
        const std::int64_t decoded = DecodingTime(*packet);
        const bool key = IsKeyPacket(*packet);
        const KeyPlace place = key ? PlaceOfKeyPacket(*packet, target) : KeyPlace::kUnknown;
        if ((decoded != AV_NOPTS_VALUE && decoded > target) || place == KeyPlace::kAfter ||
            (key && place == KeyPlace::kUnknown && !result.last_key.empty())) {
            packets.PutBack(std::move(packet));
            break;
        }
        if (key) {
            const bool last = IndexShowsLastKeyPacket(packets.stream(), *packet, target);
            result.last_key.clear();
            result.last_key.push_back(std::move(packet));
            if (last) break;
        } else if (!result.last_key.empty() && result.last_key.size() < kMaxPacketsKept) {
            result.last_key.push_back(std::move(packet));
        }
    }
    return result;
}

// Sends `packet` (nullptr drains the decoder) and returns the first sound picture
// that comes out; the others are dropped.
std::optional<FramePtr> SendAndReceive(AVCodecContext& decoder, const AVPacket* packet) {
    // A damaged packet is refused; the next one may still decode.
    avcodec_send_packet(&decoder, packet);
    FramePtr frame(av_frame_alloc());
    if (!frame) return std::nullopt;
    while (avcodec_receive_frame(&decoder, frame.get()) == 0) {
        if (IsSoundPicture(*frame)) return frame;
        av_frame_unref(frame.get());
    }
    return std::nullopt;
}

std::optional<FramePtr> DecodeRun(AVCodecContext& decoder, const PacketRun& run) {
    avcodec_flush_buffers(&decoder);
    for (const PacketPtr& packet : run) {
        if (std::optional<FramePtr> frame = SendAndReceive(decoder, packet.get())) return frame;
    }
    return SendAndReceive(decoder, nullptr);
}

PacketPtr NextKeyPacket(TrackPackets& packets) {
    for (int skipped = 0; skipped < kMaxPacketsSearched; ++skipped) {
        PacketPtr packet = packets.Next();
        if (!packet || IsKeyPacket(*packet)) return packet;
    }
    return nullptr;
}

// Reads on to the next key packet of the track and decodes from it.
std::optional<FramePtr> DecodeFromNextKeyPacket(AVCodecContext& decoder, TrackPackets& packets) {
    avcodec_flush_buffers(&decoder);
    PacketPtr packet = NextKeyPacket(packets);
    if (!packet) return std::nullopt;
    for (int sent = 0; packet && sent < kMaxPacketsDecoded; ++sent) {
        if (std::optional<FramePtr> frame = SendAndReceive(decoder, packet.get())) return frame;
        packet = packets.Next();
    }
    return SendAndReceive(decoder, nullptr);
}

std::optional<FramePtr> DecodeSearchResult(AVCodecContext& decoder, TrackPackets& packets,
                                           const SearchResult& result) {
    if (!result.last_key.empty()) {
        if (std::optional<FramePtr> frame = DecodeRun(decoder, result.last_key)) return frame;
    }
    return DecodeFromNextKeyPacket(decoder, packets);
}

}  // namespace

void DiscardAllStreamsBut(AVFormatContext& format, int stream_index) {
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        format.streams[i]->discard =
            static_cast<int>(i) == stream_index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
}

std::optional<FramePtr> DecodePictureAt(InputFile& input, int stream_index, AVCodecContext& decoder,
                                        std::int64_t start, std::int64_t target) {
    AVFormatContext& format = input.format();
    const AVRational time_base = format.streams[stream_index]->time_base;
    const std::int64_t second = std::max<std::int64_t>(1, av_rescale_q(1, {1, 1}, time_base));
    const std::int64_t span = target - start;
    for (std::int64_t back = 0;; back = back == 0 ? second : back * 2) {
        const bool from_start = back >= span || back > kMaxSecondsBack * second;
        const std::int64_t seek_to = from_start ? start : target - back;
        if (av_seek_frame(&format, stream_index, seek_to, AVSEEK_FLAG_BACKWARD) < 0) break;
        TrackPackets packets(format, stream_index);
        SearchResult result = SearchLastKeyPacket(packets, target);
        // The seek left nothing to read: it went to the end, or the demuxer lost its place.
        if (!result.read_any) break;
        if (!result.last_key.empty()) return DecodeSearchResult(decoder, packets, result);
        if (from_start) break;
    }
    // Seeking cannot place the time: read the file again from its first byte.
    std::unique_ptr<InputFile> again = input.Reopen();
    if (!again) return std::nullopt;
    again->EnsureStreamInfo();
    AVFormatContext& reread = again->format();
    if (static_cast<unsigned>(stream_index) >= reread.nb_streams) return std::nullopt;
    DiscardAllStreamsBut(reread, stream_index);
    TrackPackets packets(reread, stream_index);
    SearchResult result = SearchLastKeyPacket(packets, target);
    return DecodeSearchResult(decoder, packets, result);
}

}  // namespace libzq::platform::ffmpeg
