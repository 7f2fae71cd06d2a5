/*
 * Queries one file twice, first as video and then as audio, and prints the tag each query fills
 * in. Artwork found by the video query is also written beside the input, as the file's name plus
 * ".jpg". Each tag is allocated here, filled by the library, printed, and handed to free_media_tag
 * before the next one is made.
 */
#include <core/zq_base/media/media.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands.h"

using libzq::core::MediaTag;
using libzq::core::ZQMedia;

namespace {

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
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool written = std::fwrite(tag.artwork, 1, static_cast<std::size_t>(tag.artwork_len), file) ==
                   static_cast<std::size_t>(tag.artwork_len);
    // fclose stands first so that it runs even after a short write. Its result counts because
    // buffered data may fail to reach the disk only at this point.
    return std::fclose(file) == 0 && written;
}

}  // namespace

int RunMedia(const Args& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: zq_demo media FILE\n");
        return 2;
    }
    // A writable, NUL-terminated copy of the path, shared by both queries.
    std::vector<char> path(args[0].begin(), args[0].end());
    path.push_back('\0');

    auto* video = static_cast<MediaTag*>(std::malloc(sizeof(MediaTag)));
    if (video == nullptr) return 1;
    ZQMedia::video_media_info(video, path.data());
    PrintTag("video", *video);
    // A failed artwork write is only remembered here, so the video tag is still released and the
    // audio query still runs before the status is returned.
    int status = 0;
    if (video->artwork_len > 0) {
        const std::string jpeg = args[0] + ".jpg";
        if (WriteArtwork(*video, jpeg)) {
            std::printf("  artwork        %s\n", jpeg.c_str());
        } else {
            std::fprintf(stderr, "zq_demo: cannot write %s\n", jpeg.c_str());
            status = 1;
        }
    }
    ZQMedia::free_media_tag(video);

    auto* audio = static_cast<MediaTag*>(std::malloc(sizeof(MediaTag)));
    if (audio == nullptr) return 1;
    ZQMedia::auido_media_info(audio, path.data());
    PrintTag("audio", *audio);
    ZQMedia::free_media_tag(audio);
    return status;
}
