#ifndef ZQ_BASE_PLATFORM_FFMPEG_SUPPORT_H
#define ZQ_BASE_PLATFORM_FFMPEG_SUPPORT_H

// Owners of FFmpeg's objects, for the platform layer's FFmpeg sources only.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
}

#include <memory>

namespace libzq::platform::ffmpeg {

struct FormatContextDeleter {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

// An option dictionary for avformat_open_input, which takes it by address and
// leaves in it the entries it did not use.
class DictionaryPtr {
  public:
    DictionaryPtr() = default;
    ~DictionaryPtr() { av_dict_free(&dictionary_); }
    DictionaryPtr(const DictionaryPtr&) = delete;
    DictionaryPtr& operator=(const DictionaryPtr&) = delete;

    void Set(const char* key, const char* value) { av_dict_set(&dictionary_, key, value, 0); }
    AVDictionary** address() { return &dictionary_; }

  private:
    AVDictionary* dictionary_ = nullptr;
};

}  // namespace libzq::platform::ffmpeg

#endif  // ZQ_BASE_PLATFORM_FFMPEG_SUPPORT_H
