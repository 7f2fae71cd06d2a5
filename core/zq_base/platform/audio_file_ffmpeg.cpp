#include "core/zq_base/platform/audio_file.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "core/zq_base/platform/ffmpeg_support.h"

namespace libzq::platform {
namespace {

constexpr std::size_t kId3HeaderSize = 10;

struct IconvCloser {
    void operator()(iconv_t converter) const { iconv_close(converter); }
};

std::uint32_t SyncsafeInteger(const std::uint8_t* bytes) {
    return (static_cast<std::uint32_t>(bytes[0]) << 21) |
           (static_cast<std::uint32_t>(bytes[1]) << 14) |
           (static_cast<std::uint32_t>(bytes[2]) << 7) | bytes[3];
}

std::uint32_t BigEndian(const std::uint8_t* bytes, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

struct Id3Header {
    int major_version = 0;
    std::uint8_t flags = 0;
    std::uint32_t body_size = 0;   // frames and padding, as the header gives it
    std::uint32_t total_size = 0;  // header, body and footer
};

// The header of an ID3v2 tag. With a failure status when the bytes are none.
AudioStatus ParseId3Header(const std::uint8_t* bytes, std::size_t size, Id3Header* header) {
    if (size < kId3HeaderSize) return kAudioFormatBadSpecifierSizeError;
    if (std::memcmp(bytes, "ID3", 3) != 0) return kAudioFormatUnsupportedDataFormatError;
    const int major = bytes[3];
    if (major < 2 || major > 4 || bytes[4] == 0xff) return kAudioFormatUnknownFormatError;
    for (int i = 6; i < 10; ++i) {
        if (bytes[i] & 0x80) return kAudioFormatUnknownFormatError;
    }
    header->major_version = major;
    header->flags = bytes[5];
    header->body_size = SyncsafeInteger(bytes + 6);
    // Only version 4 has a footer, flagged in the header.
    const bool footer = major == 4 && (header->flags & 0x10) != 0;
    header->total_size = static_cast<std::uint32_t>(kId3HeaderSize) + header->body_size +
                         (footer ? static_cast<std::uint32_t>(kId3HeaderSize) : 0);
    return 0;
}

// The raw ID3v2 tag at the start of the file: empty when there is none; the
// bytes up to the end of the file when the file ends inside it.
struct RawId3Tag {
    bool present = false;
    std::uint32_t declared_size = 0;
    std::vector<std::uint8_t> bytes;
};

RawId3Tag ReadRawId3Tag(const ffmpeg::InputFile& file) {
    RawId3Tag tag;
    std::uint8_t header_bytes[kId3HeaderSize];
    if (file.ReadAt(0, header_bytes, kId3HeaderSize) != kId3HeaderSize) return tag;
    Id3Header header;
    if (ParseId3Header(header_bytes, kId3HeaderSize, &header) != 0) return tag;
    tag.present = true;
    tag.declared_size = header.total_size;
    tag.bytes.assign(header_bytes, header_bytes + kId3HeaderSize);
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

// Undoes the tag-wide unsynchronisation of versions 2 and 3: 0xFF 0x00 becomes 0xFF.
std::vector<std::uint8_t> Resynchronised(const std::uint8_t* bytes, std::size_t size) {
    std::vector<std::uint8_t> out;
    out.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(bytes[i]);
        if (bytes[i] == 0xff && i + 1 < size && bytes[i + 1] == 0x00) ++i;
    }
    return out;
}

const char* InfoKeyOfFrame(const std::string& id) {
    if (id == "TIT2" || id == "TT2") return kInfoKeyTitle;
    if (id == "TPE1" || id == "TP1") return kInfoKeyArtist;
    if (id == "TALB" || id == "TAL") return kInfoKeyAlbum;
    return nullptr;
}

// The info keys whose ID3v2 text frame declares Latin-1 (encoding byte 0).
// Frames whose data cannot be reached (compressed, encrypted) are left out.
std::set<std::string> Latin1TextKeys(const std::vector<std::uint8_t>& tag) {
    std::set<std::string> keys;
    Id3Header header;
    if (ParseId3Header(tag.data(), tag.size(), &header) != 0) return keys;
    const std::size_t available =
        std::min<std::size_t>(header.body_size, tag.size() - kId3HeaderSize);
    std::vector<std::uint8_t> body(
        tag.begin() + kId3HeaderSize,
        tag.begin() + static_cast<std::ptrdiff_t>(kId3HeaderSize + available));
    const int version = header.major_version;
    if (version < 4 && (header.flags & 0x80) != 0) body = Resynchronised(body.data(), body.size());
    std::size_t position = 0;
    if ((header.flags & 0x40) != 0) {
        if (version == 2 || body.size() < 4) return keys;  // version 2: compressed tag
        const std::uint32_t extended =
            version == 3 ? 4 + BigEndian(body.data(), 4) : SyncsafeInteger(body.data());
        position = extended;
    }
    const std::size_t frame_header = version == 2 ? 6 : 10;
    const std::size_t id_length = version == 2 ? 3 : 4;
    std::set<std::string> seen;
    while (position + frame_header <= body.size() && body[position] != 0) {
        const std::uint8_t* frame = body.data() + position;
        const std::string id(reinterpret_cast<const char*>(frame), id_length);
        std::uint32_t size = version == 2   ? BigEndian(frame + 3, 3)
                             : version == 3 ? BigEndian(frame + 4, 4)
                                            : SyncsafeInteger(frame + 4);
        const std::size_t data_start = position + frame_header;
        if (size > body.size() - data_start) break;
        const char* key = InfoKeyOfFrame(id);
        if (key != nullptr && seen.insert(key).second && size > 0) {
            std::size_t skip = 0;
            bool reachable = true;
            if (version == 3) {
                const std::uint8_t format_flags = frame[9];
                reachable = (format_flags & 0xc0) == 0;  // compression, encryption
                if (format_flags & 0x20) skip += 1;      // group identifier
            } else if (version == 4) {
                const std::uint8_t format_flags = frame[9];
                reachable = (format_flags & 0x0c) == 0;  // compression, encryption
                if (format_flags & 0x40) skip += 1;      // group identifier
                if (format_flags & 0x01) skip += 4;      // data length indicator
            }
            if (reachable && skip < size && body[data_start + skip] == 0) keys.insert(key);
        }
        position = data_start + size;
    }
    return keys;
}

// The code points of UTF-8 `text`; empty when it is no valid UTF-8.
std::optional<std::vector<char32_t>> CodePoints(const std::string& text) {
    std::vector<char32_t> points;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        if (lead >= 0x80) {
            if ((lead & 0xe0) == 0xc0) {
                extra = 1;
            } else if ((lead & 0xf0) == 0xe0) {
                extra = 2;
            } else if ((lead & 0xf8) == 0xf0) {
                extra = 3;
            } else {
                return std::nullopt;
            }
        }
        if (text.size() - i <= extra) return std::nullopt;
        char32_t point = lead & (0x7f >> extra);
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80) return std::nullopt;
            point = (point << 6) | (next & 0x3f);
        }
        points.push_back(point);
        i += 1 + extra;
    }
    return points;
}

// Bytes decoded strictly as GB18030, as UTF-8; empty when they do not decode.
std::optional<std::string> DecodeGb18030(const std::string& bytes) {
    iconv_t raw = iconv_open("UTF-8", "GB18030");
    if (raw == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::unique_ptr<void, IconvCloser> converter(raw);
    std::string in = bytes;
    std::string out(bytes.size() * 4 + 4, '\0');
    char* in_pointer = in.data();
    std::size_t in_left = in.size();
    char* out_pointer = out.data();
    std::size_t out_left = out.size();
    if (iconv(raw, &in_pointer, &in_left, &out_pointer, &out_left) ==
            static_cast<std::size_t>(-1) ||
        in_left != 0) {
        return std::nullopt;
    }
    out.resize(out.size() - out_left);
    return out;
}

// FFmpeg turns each byte of a Latin-1 frame into one character. When all of
// them are at most U+00FF, some byte is 0x80 or above and the bytes are valid
// GB18030, the frame held GB18030 text: decode it so.
std::string RepairedLatin1Text(const std::string& text) {
    std::optional<std::vector<char32_t>> points = CodePoints(text);
    if (!points) return text;
    std::string bytes;
    bool high = false;
    for (char32_t point : *points) {
        if (point > 0xff) return text;
        high = high || point >= 0x80;
        bytes.push_back(static_cast<char>(point));
    }
    if (!high) return text;
    return DecodeGb18030(bytes).value_or(text);
}

std::optional<std::string> TagValue(const AVDictionary* metadata, const char* key) {
    const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
    if (entry == nullptr || entry->value == nullptr) return std::nullopt;
    return std::string(entry->value);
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
    const RawId3Tag& id3 = impl_->Id3();
    const std::set<std::string> latin1 =
        id3.present ? Latin1TextKeys(id3.bytes) : std::set<std::string>();
    for (const char* key : {kInfoKeyArtist, kInfoKeyTitle, kInfoKeyAlbum}) {
        std::optional<std::string> value = TagValue(format.metadata, key);
        if (!value) value = TagValue(stream.metadata, key);
        if (!value) continue;
        (*dictionary)[key] = latin1.count(key) != 0 ? RepairedLatin1Text(*value) : *value;
    }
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
    if (tag_size < kId3HeaderSize) return kAudioFormatBadSpecifierSizeError;
    if (tag == nullptr) return kAudioFormatUnspecifiedError;
    Id3Header header;
    AudioStatus status = ParseId3Header(static_cast<const std::uint8_t*>(tag), tag_size, &header);
    if (status != 0) return status;
    *output = header.total_size;
    return 0;
}

}  // namespace libzq::platform
