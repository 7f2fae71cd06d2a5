#include <core/zq_base/media/media.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "commands.h"

using libzq::core::MediaTag;
using libzq::core::ZQMedia;

namespace {

struct TagDeleter {
    void operator()(MediaTag* tag) const { ZQMedia::free_media_tag(tag); }
};
using TagPtr = std::unique_ptr<MediaTag, TagDeleter>;

// Passing a null pointer to printf's %s is undefined, so missing texts are replaced first.
const char* TextOrNull(const char* text) { return text != nullptr ? text : "(null)"; }

// Shows a code as four characters, highest byte first: 0x61766331 gives 'avc1'. Bytes outside
// printable ASCII become '?', and zero prints as a plain 0.
std::string CodecText(std::int32_t code) {
    if (code == 0) return "0";
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = static_cast<char>((static_cast<std::uint32_t>(code) >> shift) & 0xff);
        text += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    return "'" + text + "'";
}

void PrintTag(const char* kind, const MediaTag& tag) {
    std::printf("%s:\n", kind);
    std::printf("  duration_ms    %llu\n", static_cast<unsigned long long>(tag.duration_ms));
    std::printf("  media_subtype  %s\n", CodecText(tag.media_subtype).c_str());
    std::printf("  title          %s\n", TextOrNull(tag.title));
    std::printf("  album          %s\n", TextOrNull(tag.album));
    std::printf("  artist         %s\n", TextOrNull(tag.artist));
    std::printf("  artwork_len    %d\n", tag.artwork_len);
}

bool WriteArtwork(const MediaTag& tag, const std::string& path) {
    ScopedFile file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    const bool written = std::fwrite(tag.artwork, 1, static_cast<std::size_t>(tag.artwork_len),
                                     file.get()) == static_cast<std::size_t>(tag.artwork_len);
    return std::fclose(file.release()) == 0 && written;
}

// Why `path` cannot be read as a media file, or an empty text when it can be read.
std::string WhyUnreadable(const std::string& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error) return error.message();
    if (!std::filesystem::is_regular_file(status)) return "not a regular file";
    if (access(path.c_str(), R_OK) != 0) return std::strerror(errno);
    return std::string();
}

// A record as a host allocates it, filled by `fill` for the file at `path`.
TagPtr FilledTag(int (*fill)(MediaTag*, char*), std::vector<char>& path) {
    TagPtr tag(static_cast<MediaTag*>(std::malloc(sizeof(MediaTag))));
    if (tag) fill(tag.get(), path.data());
    return tag;
}

}  // namespace

int RunMedia(const Args& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: zq_demo media FILE\n");
        return 2;
    }
    const std::string& file = args[0];
    if (const std::string why = WhyUnreadable(file); !why.empty()) {
        std::fprintf(stderr, "zq_demo: cannot read %s: %s\n", file.c_str(), why.c_str());
        return 1;
    }
    std::vector<char> path(file.begin(), file.end());
    path.push_back('\0');

    TagPtr video = FilledTag(ZQMedia::video_media_info, path);
    if (!video) return 1;
    if (video->media_subtype != 0) {
        PrintTag("video", *video);
        if (video->artwork_len <= 0) return 0;
        const std::string jpeg = file + ".jpg";
        if (!WriteArtwork(*video, jpeg)) {
            std::fprintf(stderr, "zq_demo: cannot write %s\n", jpeg.c_str());
            return 1;
        }
        std::printf("  artwork        %s\n", jpeg.c_str());
        return 0;
    }

    // No video track: an audio file, or no media file at all. The audio service reports its
    // probes of the file's ID3 tag, and a file it cannot open, to the system log; said first,
    // so that its lines on standard error are not read as the demo's own failures.
    std::fprintf(stderr,
                 "(the audio service reports its ID3 tag probes to the system log: "
                 "syslog, with a copy here)\n");
    TagPtr audio = FilledTag(ZQMedia::auido_media_info, path);
    if (!audio) return 1;
    PrintTag("audio", *audio);
    return 0;
}
