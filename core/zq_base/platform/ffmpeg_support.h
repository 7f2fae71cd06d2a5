#ifndef ZQ_BASE_PLATFORM_FFMPEG_SUPPORT_H
#define ZQ_BASE_PLATFORM_FFMPEG_SUPPORT_H

// Owners of FFmpeg's objects, for the platform layer's FFmpeg sources only.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
}

#include <chrono>
#include <memory>
#include <string>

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

// A local media file opened by FFmpeg for reading. Every blocking call made
// through `format` is bounded by the deadline: FFmpeg's interrupt callback
// ends it once the deadline has passed.
class InputFile {
public:
    // The file at `path`, its header read; nullptr when FFmpeg cannot open it.
    // Probing reads at most a few megabytes. Only the local file is read: no
    // other protocol, and a name such as "http:x" stays a file name.
    static std::unique_ptr<InputFile> Open(const std::string& path);
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    AVFormatContext& format() { return *format_; }

    // Gives the calls that follow their own time from now.
    void RestartDeadline();

    // Reads into the streams once, to learn their parameters and the duration.
    // A failure leaves what the header told, which is still worth reading.
    void EnsureStreamInfo();

private:
    InputFile() = default;
    static int Interrupted(void* opaque);

    FormatContextPtr format_;
    std::chrono::steady_clock::time_point deadline_;
    bool stream_info_tried_ = false;
};

}  // namespace libzq::platform::ffmpeg

#endif  // ZQ_BASE_PLATFORM_FFMPEG_SUPPORT_H
