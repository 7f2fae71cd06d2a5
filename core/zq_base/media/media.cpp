/*
 * Fills a MediaTag with the title, duration, codec, artist, album and artwork of a video or audio
 * file, and releases it again. Both info functions clear the tag and then fill it step by step, so
 * an early return leaves what was stored so far and the rest cleared. They return 0 on success and
 * failure alike; the outcome shows only in the tag. The audio side takes its picture from
 * getArtwork, the video side encodes a frame as JPEG. Texts and artwork belong to the tag until
 * free_media_tag releases them along with the tag itself.
 */
#include "core/zq_base/media/media.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/zq_base/logger/logger.h"
#include "core/zq_base/media/media_rules.h"
#include "core/zq_base/platform/audio_file.h"
#include "core/zq_base/platform/file_url.h"
#include "core/zq_base/platform/jpeg_encoder.h"
#include "core/zq_base/platform/media_asset.h"
#include "core/zq_base/platform/system_log.h"
#include "core/zq_base/support/malloc_buffer.h"

namespace libzq::core {
namespace {

using namespace media_rules;

constexpr float kJpegQuality = 0.7f;

// Overwrites the pointers without freeing them, so the tag may come in uninitialised; a tag that
// still owns blocks has to give them up beforehand.
void ClearTag(MediaTag* tag) { *tag = MediaTag{}; }

// Stores `bytes` as the tag's artwork, followed by one zero byte.
void StoreArtwork(MediaTag* tag, const std::uint8_t* bytes, std::size_t size) {
    // Keeps the cast to the signed 32-bit artwork_len in range. Empty input, such as a JPEG
    // encoding that yielded no bytes, leaves the artwork as it was.
    if (size == 0 || size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        return;
    }
    // free_media_tag hands this block to std::free, so it has to come from the malloc family, not
    // from new.
    char* artwork = static_cast<char*>(std::calloc(size + 1, 1));
    if (artwork == nullptr) return;
    std::memcpy(artwork, bytes, size);
    tag->artwork = artwork;
    tag->artwork_len = static_cast<std::int32_t>(size);
}

void StoreFrameImage(MediaTag* tag, platform::MediaAsset& asset, const platform::VideoTrack& track,
                     float seconds) {
    // The product in single precision, then widened, at millisecond resolution. A file
    // that tells no duration (a raw stream, a live recording) gives its first picture.
    const float quarter = std::isfinite(seconds) ? 0.25f * seconds : 0.0f;
    // Asks for the picture a quarter of the way in: an 80-second video is sampled at 20.0 seconds.
    std::optional<platform::RgbImage> frame =
        asset.FrameImageAt(track, static_cast<double>(quarter));
    if (!frame) return;
    std::vector<std::uint8_t> jpeg = platform::EncodeJpeg(*frame, kJpegQuality);
    StoreArtwork(tag, jpeg.data(), jpeg.size());
}

// The default case covers the remaining statuses, so the result is never null and can go straight
// to a "%s".
const char* AudioFormatErrorMessage(platform::AudioStatus status) {
    switch (status) {
        case platform::kAudioFormatUnspecifiedError:
            return "err: audio format unspecified error";
        case platform::kAudioFormatUnsupportedPropertyError:
            return "err: audio format unsupported property error";
        case platform::kAudioFormatBadPropertySizeError:
            return "err: audio format bad property size error";
        case platform::kAudioFormatBadSpecifierSizeError:
            return "err: audio format bad specifier size error";
        case platform::kAudioFormatUnsupportedDataFormatError:
            return "err: audio format unsupported data format error";
        case platform::kAudioFormatUnknownFormatError:
            return "err: audio format unknown format error";
        default:
            return "err: some other audio format error";
    }
}

// The ID3 probes only report to the system log; nothing of them reaches the tag.
void ProbeId3Tag(platform::AudioFile& file) {
    std::uint32_t size = 0;
    platform::AudioStatus status = file.Id3TagSize(&size);
    if (status != 0 || size == 0) platform::SystemLog("AudioFileGetPropertyInfo failed");
    // With a size of 0 malloc may return null legitimately, which is why the check below also
    // looks at the size.
    support::MallocBuffer<void> buffer(std::malloc(size));
    if (!buffer && size != 0) {
        platform::SystemLog("Couldn't allocate %lu bytes of memory for the ID3 tag",
                            static_cast<unsigned long>(size));
        // Neither probe that follows may write through the missing buffer.
        return;
    }
    // The size goes in by pointer; the value it holds after this call is the one the next probe
    // receives.
    if (file.ReadId3Tag(&size, buffer.get()) != 0) {
        platform::SystemLog("AudioFileGetProperty failed for ID3 tag");
    }
    std::uint32_t tag_size = 0;
    std::uint32_t output_size = sizeof tag_size;
    status = platform::AudioFormatId3TagSize(buffer.get(), size, &output_size, &tag_size);
    if (status != 0) {
        platform::SystemLog("AudioFormatGetProperty failed for ID3 tag size");
        platform::SystemLog("%s", AudioFormatErrorMessage(status));
    }
}

// The title after a failed open or a failed dictionary read: the file name less
// its last four characters, when it has that many.
void StoreShortenedName(MediaTag* tag, const std::string& name) {
    // "tone.m4r" has eight characters and becomes "tone". A name that is too short leaves the
    // title null.
    std::optional<std::string> title = CutLastCharacters(name, 4);
    if (title) tag->title = CopyText(*title);
}

// A dictionary value, unless it is missing or the text "NULL".
std::optional<std::string> PresentValue(const platform::InfoDictionary& dictionary,
                                        const char* key) {
    auto entry = dictionary.find(key);
    if (entry == dictionary.end() || entry->second == "NULL") return std::nullopt;
    return entry->second;
}

// An absent value leaves the field as ClearTag set it, so a caller can tell "no artist" from an
// empty text.
void StoreOptionalText(char** field, const std::optional<std::string>& text) {
    if (text) *field = CopyText(*text);
}

// Picks the title in order of preference: a ringtone path uses its shortened file name even if the
// dictionary has a title, then comes the dictionary's title, and last the file name without its
// extension. A title of "NULL" counts as missing and falls through to the last.
void StoreAudioTitle(MediaTag* tag, const std::string& path,
                     const platform::InfoDictionary& dictionary) {
    if (ContainsRingtoneExtension(path)) {
        StoreShortenedName(tag, FileNameOfPath(path));
    } else if (std::optional<std::string> title =
                   PresentValue(dictionary, platform::kInfoKeyTitle)) {
        tag->title = CopyText(*title);
    } else {
        tag->title = CopyText(platform::DeletingPathExtension(platform::LastPathComponent(path)));
    }
}

void StoreAudioArtwork(MediaTag* tag, const platform::FileUrl& url) {
    // getArtwork leaves both variables untouched when it finds nothing, so they need these
    // starting values.
    char* data = nullptr;
    int length = 0;
    ZQMedia::getArtwork(const_cast<char*>(url.path.c_str()), data, length);
    // The length decides, not the return code, since getArtwork also returns 0 without delivering
    // data. On success the block passes to the tag uncopied.
    if (length > 0) {
        tag->artwork = data;
        tag->artwork_len = length;
    } else {
        // An empty artwork value still yields a one-byte block with length 0, which would leak
        // without this.
        std::free(data);
    }
}

// The artwork bytes of an item's value: a dictionary's "data" entry, or the value itself.
const platform::Bytes* ArtworkBytes(const platform::MetadataValue& value) {
    if (value.kind == platform::MetadataValue::Kind::kDictionary) {
        auto entry = value.dictionary.find("data");
        return entry == value.dictionary.end() ? nullptr : &entry->second;
    }
    return &value.bytes;
}

// Formats are searched in the order the asset lists them and the first artwork item ends the
// search; later ones are not considered, even if the caller rejects this one.
std::optional<platform::MetadataItem> FirstArtworkItem(platform::MediaAsset& asset) {
    for (const std::string& format : asset.AvailableMetadataFormats()) {
        for (platform::MetadataItem& item : asset.MetadataForFormat(format)) {
            if (item.common_key == platform::kMetadataCommonKeyArtwork) return std::move(item);
        }
    }
    return std::nullopt;
}

}  // namespace

int ZQMedia::video_media_info(MediaTag* tag, char* path) {
    if (tag == nullptr) return 0;
    ClearTag(tag);
    if (path == nullptr) return 0;
    // Set before the file is opened, so a video that cannot be opened still has a title.
    tag->title = CopyText(CutBeforeLastDot(FileNameOfPath(path)));

    std::unique_ptr<platform::MediaAsset> asset = platform::MediaAsset::Open(path);
    if (!asset) return 0;
    const float seconds = static_cast<float>(asset->DurationSeconds());
    tag->duration_ms = WholeSecondsAsMilliseconds(seconds);

    std::vector<platform::VideoTrack> tracks = asset->VideoTracks();
    if (tracks.empty()) return 0;
    // With several video tracks the last one supplies both the codec and the picture.
    const platform::VideoTrack& track = tracks.back();
    // Stored ahead of the codec check, so the subtype is known even for videos that get no
    // picture.
    tag->media_subtype = static_cast<std::int32_t>(track.codec_code);
    if (!IsFrameImageCodec(track.codec_code)) return 0;
    StoreFrameImage(tag, *asset, track, seconds);
    return 0;
}

int ZQMedia::auido_media_info(MediaTag* tag, char* path) {
    if (tag == nullptr) return 0;
    if (path == nullptr) {
        ClearTag(tag);
        return 0;
    }
    const std::string given = path;
    // The expanded path serves for opening the file and finding artwork; titles are taken from the
    // path as given.
    const platform::FileUrl url{platform::ExpandTildeInPath(given)};
    ClearTag(tag);

    std::unique_ptr<platform::AudioFile> file;
    if (platform::AudioFile::Open(url, &file) != 0) {
        platform::SystemLog("AudioFileOpenURL failed");
        const std::string name = FileNameOfPath(given);
        if (CutLastCharacters(name, 4)) {
            // Writes nothing unless ZQLogger::Init has succeeded. The path is an argument, not the
            // format, so a percent sign in it stays literal.
            ZQLogger::Write("ZQMedia::auido_media_info media_path = %s", path);
            StoreShortenedName(tag, name);
        }
        return 0;
    }
    ProbeId3Tag(*file);

    platform::InfoDictionary dictionary;
    if (file->ReadInfoDictionary(&dictionary) != 0) {
        platform::SystemLog("AudioFileGetProperty failed for the property: InfoDictionary");
        StoreShortenedName(tag, FileNameOfPath(given));
        return 0;
    }
    auto duration = dictionary.find(platform::kInfoKeyApproximateDurationInSeconds);
    if (duration != dictionary.end()) {
        tag->duration_ms = WholeSecondsAsMilliseconds(LeadingFloat(duration->second));
    }
    StoreOptionalText(&tag->artist, PresentValue(dictionary, platform::kInfoKeyArtist));
    StoreAudioTitle(tag, given, dictionary);
    StoreOptionalText(&tag->album, PresentValue(dictionary, platform::kInfoKeyAlbum));
    StoreAudioArtwork(tag, url);
    return 0;
}

// Returns -1 when the asset does not open, has no artwork item, or its first one is in the iTunes
// key space; otherwise 0, even if no bytes were delivered. On success the caller owns the block
// and frees it with std::free.
int ZQMedia::getArtwork(void* url, char*& data, int& len) {
    const platform::FileUrl file_url = platform::FileUrlFromUntyped(url);
    std::unique_ptr<platform::MediaAsset> asset = platform::MediaAsset::Open(file_url.path);
    if (!asset) return -1;
    std::optional<platform::MetadataItem> item = FirstArtworkItem(*asset);
    if (!item || item->key_space == platform::kMetadataKeySpaceiTunes) return -1;
    const platform::Bytes* bytes = ArtworkBytes(item->value);
    if (bytes == nullptr) return 0;
    if (bytes->size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        return 0;  // beyond what the signed length can count
    }
    char* copy = static_cast<char*>(std::calloc(bytes->size() + 1, 1));
    if (copy == nullptr) return 0;
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!bytes->empty()) std::memcpy(copy, bytes->data(), bytes->size());
    data = copy;
    len = static_cast<int>(bytes->size());
    return 0;
}

// Frees the tag structure too, so it must itself come from malloc or calloc, and neither it nor
// its texts may be used afterwards.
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
