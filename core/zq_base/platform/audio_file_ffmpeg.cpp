#include "core/zq_base/platform/audio_file.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <algorithm>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <vector>

#include "core/zq_base/platform/audio_file_id3.h"
#include "core/zq_base/platform/audio_file_text.h"
#include "core/zq_base/platform/ffmpeg_support.h"

namespace libzq::platform {
namespace {

// The raw ID3v2 tag at the start of the file: empty when there is none; the
// bytes up to the end of the file when the file ends inside it.
struct RawId3Tag {
    bool present = false;
    std::uint32_t declared_size = 0;
    std::vector<std::uint8_t> bytes;
};

RawId3Tag ReadRawId3Tag(const ffmpeg::InputFile& file) {
    RawId3Tag tag;
    std::uint8_t header_bytes[id3::kHeaderSize];
    if (file.ReadAt(0, header_bytes, id3::kHeaderSize) != id3::kHeaderSize) return tag;
    id3::Header header;
    if (id3::ParseHeader(header_bytes, id3::kHeaderSize, &header) != 0) return tag;
    tag.present = true;
    tag.declared_size = header.total_size;
    tag.bytes.assign(header_bytes, header_bytes + id3::kHeaderSize);
    // Read in pieces, so that a header claiming far more than the file holds
    // costs no more memory than the file.
    std::uint8_t chunk[64 * 1024];
    while (tag.bytes.size() < header.total_size) {
        std::size_t want =
            std::min<std::size_t>(sizeof chunk, header.total_size - tag.bytes.size());
        std::size_t got = file.ReadAt(tag.bytes.size(), chunk, want);
        tag.bytes.insert(tag.bytes.end(), chunk, chunk + got);
        if (got < want) break;
    }
    return tag;
}

std::optional<std::string> TagValue(const AVDictionary* metadata, const char* key) {
    const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
    if (entry == nullptr || entry->value == nullptr) return std::nullopt;
    return std::string(entry->value);
}

// FFmpeg turns each byte of a Latin-1 ID3v2 frame into one character. When
// the tag's Latin-1 frames read as Chinese, each value that came from one of
// them (the value that frame's bytes give as Latin-1) is what its bytes mean
// in GB18030. Values from elsewhere, such as the Vorbis comments of a FLAC
// file with a leftover ID3 tag, are left alone.
void RepairChineseLatin1Frames(const std::vector<std::uint8_t>& tag, InfoDictionary* dictionary) {
    const std::vector<id3::Latin1TextFrame> frames = id3::Latin1TextFrames(tag);
    std::vector<std::string> texts;
    for (const id3::Latin1TextFrame& frame : frames) texts.push_back(frame.text);
    if (!tag_text::ReadsAsChinese(texts)) return;
    for (const id3::Latin1TextFrame& frame : frames) {
        const char* key = id3::InfoKeyOfFrame(frame.id);
        if (key == nullptr) continue;
        auto entry = dictionary->find(key);
        if (entry == dictionary->end() || entry->second != tag_text::Latin1ToUtf8(frame.text)) {
            continue;
        }
        if (std::optional<std::string> text = tag_text::Gb18030ToUtf8(frame.text)) {
            entry->second = std::move(*text);
        }
    }
}

// FFmpeg hands on the bytes of ID3v1 tags, RIFF INFO and AIFF text chunks as
// they stand, in whatever 8-bit set they were written: the values that are no
// UTF-8 are converted, as one tag, with the tags' other such texts as evidence.
void ConvertEightBitTexts(std::initializer_list<const AVDictionary*> sources,
                          InfoDictionary* dictionary) {
    std::vector<std::string> texts;
    for (const AVDictionary* source : sources) {
        const AVDictionaryEntry* entry = nullptr;
        while ((entry = av_dict_get(source, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
            if (entry->value != nullptr && !tag_text::IsUtf8(entry->value)) {
                texts.emplace_back(entry->value);
            }
        }
    }
    if (texts.empty()) return;
    const std::vector<std::string> converted = tag_text::EightBitTextsToUtf8(texts);
    for (auto& [key, value] : *dictionary) {
        auto found = std::find(texts.begin(), texts.end(), value);
        if (found != texts.end()) {
            value = converted[static_cast<std::size_t>(found - texts.begin())];
        }
    }
}

// The shortest decimal text that reads back as `seconds`, so that a reader taking its
// leading number sees the same value (a fixed number of places would round 1.9996 up to 2).
std::string DecimalSeconds(double seconds) {
    char text[400];  // fixed notation of any double fits
    auto result = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed);
    if (result.ec != std::errc()) return "0";
    return std::string(text, result.ptr);
}

}  // namespace

struct AudioFile::Impl {
    std::unique_ptr<ffmpeg::InputFile> input;
    int audio_stream = -1;
    std::optional<RawId3Tag> id3;

    const RawId3Tag& Id3() {
        if (!id3) id3 = ReadRawId3Tag(*input);
        return *id3;
    }
};

AudioFile::AudioFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AudioFile::~AudioFile() = default;

AudioStatus AudioFile::Open(const FileUrl& url, std::unique_ptr<AudioFile>* file) {
    if (file == nullptr) return kAudioFileUnspecifiedError;
    std::unique_ptr<ffmpeg::InputFile> input = ffmpeg::InputFile::Open(url.path);
    if (!input) return kAudioFileInvalidFileError;
    input->EnsureStreamInfo();
    const AVFormatContext& format = input->format();
    int audio_stream = -1;
    for (unsigned i = 0; i < format.nb_streams && audio_stream < 0; ++i) {
        if (format.streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            audio_stream = static_cast<int>(i);
        }
    }
    if (audio_stream < 0) return kAudioFileInvalidFileError;
    auto impl = std::make_unique<Impl>();
    impl->input = std::move(input);
    impl->audio_stream = audio_stream;
    file->reset(new AudioFile(std::move(impl)));
    return 0;
}

AudioStatus AudioFile::Id3TagSize(std::uint32_t* size) {
    if (size == nullptr) return kAudioFileUnspecifiedError;
    const RawId3Tag& tag = impl_->Id3();
    if (!tag.present) {
        *size = 0;
        return kAudioFileUnsupportedPropertyError;
    }
    *size = tag.declared_size;
    return 0;
}

AudioStatus AudioFile::ReadId3Tag(std::uint32_t* size, void* buffer) {
    if (size == nullptr) return kAudioFileUnspecifiedError;
    const RawId3Tag& tag = impl_->Id3();
    if (!tag.present) {
        *size = 0;
        return kAudioFileUnsupportedPropertyError;
    }
    if (buffer == nullptr || *size < tag.bytes.size()) return kAudioFileBadPropertySizeError;
    std::memcpy(buffer, tag.bytes.data(), tag.bytes.size());
    *size = static_cast<std::uint32_t>(tag.bytes.size());
    return tag.bytes.size() == tag.declared_size ? 0 : kAudioFileInvalidFileError;
}

AudioStatus AudioFile::ReadInfoDictionary(InfoDictionary* dictionary) {
    if (dictionary == nullptr) return kAudioFileUnspecifiedError;
    dictionary->clear();
    const AVFormatContext& format = impl_->input->format();
    const AVStream& stream = *format.streams[impl_->audio_stream];
    for (const char* key : {kInfoKeyArtist, kInfoKeyTitle, kInfoKeyAlbum}) {
        std::optional<std::string> value = TagValue(format.metadata, key);
        if (!value) value = TagValue(stream.metadata, key);
        if (value) (*dictionary)[key] = std::move(*value);
    }
    const RawId3Tag& id3 = impl_->Id3();
    if (id3.present) RepairChineseLatin1Frames(id3.bytes, dictionary);
    ConvertEightBitTexts({format.metadata, stream.metadata}, dictionary);
    double seconds = -1;
    if (format.duration != AV_NOPTS_VALUE && format.duration >= 0) {
        seconds = static_cast<double>(format.duration) / AV_TIME_BASE;
    } else if (stream.duration != AV_NOPTS_VALUE && stream.duration >= 0) {
        seconds = static_cast<double>(stream.duration) * av_q2d(stream.time_base);
    }
    if (seconds >= 0) (*dictionary)[kInfoKeyApproximateDurationInSeconds] = DecimalSeconds(seconds);
    return 0;
}

AudioStatus AudioFormatId3TagSize(const void* tag, std::uint32_t tag_size,
                                  std::uint32_t* output_size, std::uint32_t* output) {
    if (output_size == nullptr || output == nullptr) return kAudioFormatUnspecifiedError;
    if (*output_size != sizeof(std::uint32_t)) return kAudioFormatBadPropertySizeError;
    if (tag_size < id3::kHeaderSize) return kAudioFormatBadSpecifierSizeError;
    if (tag == nullptr) return kAudioFormatUnspecifiedError;
    id3::Header header;
    AudioStatus status = id3::ParseHeader(static_cast<const std::uint8_t*>(tag), tag_size, &header);
    if (status != 0) return status;
    *output = header.total_size;
    return 0;
}

}  // namespace libzq::platform
