#ifndef ZQ_BASE_PLATFORM_AUDIO_FILE_H
#define ZQ_BASE_PLATFORM_AUDIO_FILE_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/zq_base/platform/file_url.h"
#include "core/zq_base/platform/media_asset.h"

namespace libzq::platform {

// Statuses: 0 is success; failures are four-character codes.
using AudioStatus = std::int32_t;

// Failures of the audio-file service.
inline constexpr AudioStatus kAudioFileUnspecifiedError = FourCharCode("wht?");
inline constexpr AudioStatus kAudioFileUnsupportedPropertyError = FourCharCode("pty?");
inline constexpr AudioStatus kAudioFileBadPropertySizeError = FourCharCode("!siz");
inline constexpr AudioStatus kAudioFileInvalidFileError = FourCharCode("dta?");

// Failures of the audio-format service.
inline constexpr AudioStatus kAudioFormatUnspecifiedError = FourCharCode("what");
inline constexpr AudioStatus kAudioFormatUnsupportedPropertyError = FourCharCode("prop");
inline constexpr AudioStatus kAudioFormatBadPropertySizeError = FourCharCode("!siz");
inline constexpr AudioStatus kAudioFormatBadSpecifierSizeError = FourCharCode("!spc");
inline constexpr AudioStatus kAudioFormatUnsupportedDataFormatError = FourCharCode("fmt?");
inline constexpr AudioStatus kAudioFormatUnknownFormatError = FourCharCode("!fmt");

// Keys of the info dictionary; each value is text. A tag the file lacks is a missing key.
inline constexpr char kInfoKeyArtist[] = "artist";
inline constexpr char kInfoKeyTitle[] = "title";
inline constexpr char kInfoKeyAlbum[] = "album";
inline constexpr char kInfoKeyApproximateDurationInSeconds[] = "approximate duration in seconds";

using InfoDictionary = std::map<std::string, std::string>;

// An audio file opened for reading its properties.
class AudioFile {
public:
    // Opens the file at `url` for reading: status 0 and the file in `*file`
    // when it is a regular file that FFmpeg opens and finds at least one audio
    // stream in; otherwise (a FIFO or a device too, at once) a failure status
    // and `*file` untouched.
    static AudioStatus Open(const FileUrl& url, std::unique_ptr<AudioFile>* file);
    ~AudioFile();
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;

    // Byte size of the raw ID3v2 tag at the start of the file: header, frames
    // and footer, as the header's sizes give it. Without a tag: a failure and 0.
    AudioStatus Id3TagSize(std::uint32_t* size);

    // Copies the raw ID3v2 tag into `buffer`, which holds `*size` bytes; `*size`
    // receives the bytes copied. Fails when there is no tag, when the buffer
    // is too small (nothing copied) or when the file ends inside the tag.
    AudioStatus ReadId3Tag(std::uint32_t* size, void* buffer);

    // "artist", "title", "album" from the container's tags, else from the
    // first audio stream's, and "approximate duration in seconds" as decimal
    // text. Every text is UTF-8 and reads as it was written: when the Latin-1
    // text frames of the ID3v2 tag read as Chinese (GBK or GB18030 bytes, usual
    // in Chinese files), a value from one of them is what its bytes mean; 8-bit
    // texts (ID3v1, RIFF INFO) are Latin-1, or GBK by the same rule.
    AudioStatus ReadInfoDictionary(InfoDictionary* dictionary);

private:
    struct Impl;
    explicit AudioFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The audio-format service's ID3 tag size: the full size of the ID3v2 tag
// whose first bytes are `tag` (`tag_size` of them, at least its 10-byte
// header). `*output_size` must be 4, the size of `*output`. Failures:
// kAudioFormatUnspecifiedError for a NULL argument,
// kAudioFormatBadSpecifierSizeError for fewer than 10 bytes,
// kAudioFormatBadPropertySizeError for another output size,
// kAudioFormatUnsupportedDataFormatError when the bytes are no ID3v2 tag,
// kAudioFormatUnknownFormatError for a version or size it does not know.
AudioStatus AudioFormatId3TagSize(const void* tag, std::uint32_t tag_size,
                                  std::uint32_t* output_size, std::uint32_t* output);

}  // namespace libzq::platform

#endif  // ZQ_BASE_PLATFORM_AUDIO_FILE_H
