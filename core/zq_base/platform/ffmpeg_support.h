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
#include <cstdint>
#include <cstring>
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

// The integer value of an enumeration field that FFmpeg may have copied from
// a file unchecked (a colour space of 65, say): C++ must not load such a value
// as the enumeration type itself.
template <typename Enum>
int EnumValue(const Enum& field) {
    static_assert(sizeof(Enum) == sizeof(int));
    int value = 0;
    std::memcpy(&value, &field, sizeof value);
    return value;
}

// That value when it lies in [0, count), else `fallback`.
template <typename Enum>
int EnumValueBelow(const Enum& field, int count, int fallback) {
    const int value = EnumValue(field);
    return value >= 0 && value < count ? value : fallback;
}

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

class RegularFile;

struct IoContextDeleter {
    void operator()(AVIOContext* context) const;
};
using IoContextPtr = std::unique_ptr<AVIOContext, IoContextDeleter>;

// A local media file opened by FFmpeg for reading. Every blocking call made
// through `format` is bounded by the deadline: FFmpeg's interrupt callback
// ends it once the deadline has passed.
class InputFile {
public:
    // The file at `path`, its header read; nullptr when it is no regular file
    // (a FIFO, a device, a socket or a directory, whose open or read could
    // wait for ever) or FFmpeg cannot open it. Probing reads at most a few
    // megabytes. Only local regular files are read, this one and those a
    // playlist in it names: no other protocol, and a name such as "http:x"
    // stays a file name.
    static std::unique_ptr<InputFile> Open(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // The same file opened again from its first byte, for a reader that must
    // start over where the demuxer cannot go back; nullptr when that fails.
    std::unique_ptr<InputFile> Reopen() const;

    AVFormatContext& format() { return *format_; }

    // Reads up to `size` bytes at `offset` of the file, past FFmpeg; returns
    // the number read (0 at the end or on an error).
    std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const;

    // Gives the calls that follow their own time from now.
    void RestartDeadline();

    // Reads into the streams once, to learn their parameters and the duration.
    // A failure leaves what the header told, which is still worth reading.
    void EnsureStreamInfo();

private:
    InputFile() = default;
    static std::unique_ptr<InputFile> OpenFile(std::shared_ptr<const RegularFile> file,
                                               const std::string& url);
    static int Interrupted(void* opaque);

    std::shared_ptr<const RegularFile> file_;
    std::string url_;
    // Declared before the format context, which reads through it, so that it goes last.
    IoContextPtr io_;
    FormatContextPtr format_;
    std::chrono::steady_clock::time_point deadline_;
    bool stream_info_tried_ = false;
};

}  // namespace libzq::platform::ffmpeg

#endif  // ZQ_BASE_PLATFORM_FFMPEG_SUPPORT_H
