#ifndef ZQ_TESTS_MEDIA_MEDIA_TEST_SUPPORT_H
#define ZQ_TESTS_MEDIA_MEDIA_TEST_SUPPORT_H

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/zq_base/media/media.h"
#include "support/temp_dir.h"

namespace zq_test {

struct TagDeleter {
    void operator()(libzq::core::MediaTag* tag) const { libzq::core::ZQMedia::free_media_tag(tag); }
};
using TagPtr = std::unique_ptr<libzq::core::MediaTag, TagDeleter>;

// A record as a host makes it: from malloc, its contents undefined (here: filled with 0xA5).
inline TagPtr NewTag() {
    void* memory = std::malloc(sizeof(libzq::core::MediaTag));
    std::memset(memory, 0xA5, sizeof(libzq::core::MediaTag));
    return TagPtr(static_cast<libzq::core::MediaTag*>(memory));
}

inline std::string CodeText(std::int32_t code) {
    if (code == 0) return "0";
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        text += static_cast<char>((static_cast<std::uint32_t>(code) >> shift) & 0xff);
    }
    return text;
}

struct JpegImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;  // RGB24, rows top first
};

// The picture of a JPEG that decodes whole; empty when it does not.
inline std::optional<JpegImage> DecodeJpeg(const char* bytes, int size) {
    tjhandle handle = tjInitDecompress();
    if (handle == nullptr) return std::nullopt;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes);
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    std::optional<JpegImage> result;
    if (tjDecompressHeader3(handle, data, static_cast<unsigned long>(size), &width, &height,
                            &subsampling, &colorspace) == 0) {
        JpegImage image{width, height, {}};
        image.rgb.resize(static_cast<std::size_t>(width) * height * 3);
        if (tjDecompress2(handle, data, static_cast<unsigned long>(size), image.rgb.data(), width,
                          0, height, TJPF_RGB, 0) == 0) {
            result = std::move(image);
        }
    }
    tjDestroy(handle);
    return result;
}

// Paths that are no regular file, named as media files: a FIFO that no one
// writes to, a directory, a character device (through a symbolic link) and a
// socket, and playlists that name a FIFO. Reading any of them must not wait.
class SpecialPaths {
public:
    explicit SpecialPaths(const std::string& extension) {
        const std::string fifo = dir_ / ("fifo" + extension);
        mkfifo(fifo.c_str(), 0600);
        mkfifo((dir_ / "segment.ts").c_str(), 0600);
        std::filesystem::create_directory(dir_ / ("folder" + extension));
        std::filesystem::create_symlink("/dev/zero", dir_ / ("device" + extension));
        const std::string socket_path = dir_ / ("socket" + extension);
        socket_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
        bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        WriteFile(dir_ / ("playlist" + extension),
                  "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nsegment.ts\n#EXT-X-ENDLIST\n");
        WriteFile(dir_ / ("list" + extension),
                  "ffconcat version 1.0\nfile fifo" + extension + "\n");
        for (const char* name : {"fifo", "folder", "device", "socket", "playlist", "list"}) {
            paths_.push_back(dir_ / (name + extension));
        }
    }
    ~SpecialPaths() { close(socket_); }
    SpecialPaths(const SpecialPaths&) = delete;
    SpecialPaths& operator=(const SpecialPaths&) = delete;

    const std::vector<std::string>& paths() const { return paths_; }

private:
    TempDir dir_;
    int socket_ = -1;
    std::vector<std::string> paths_;
};

// Sends standard error (where the system log's copy goes) to a file until Finish().
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        saved_ = dup(2);
        int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    ~StderrCapture() { Finish(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // The lines written since the start, each without its newline.
    std::vector<std::string> Finish() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            dup2(saved_, 2);
            close(saved_);
            saved_ = -1;
        }
        std::vector<std::string> lines;
        const std::string text = ReadFile(file_);
        for (std::size_t start = 0; start < text.size();) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

private:
    TempDir dir_;
    std::string file_ = dir_ / "stderr";
    int saved_ = -1;
};

}  // namespace zq_test

#endif  // ZQ_TESTS_MEDIA_MEDIA_TEST_SUPPORT_H
