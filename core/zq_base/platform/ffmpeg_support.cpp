#include "core/zq_base/platform/ffmpeg_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/mem.h>
}

namespace libzq::platform::ffmpeg {
namespace {

// Opening a local file takes milliseconds; a deadline this far off only ends
// reads that would otherwise never return.
constexpr std::chrono::seconds kDeadline{10};

constexpr int kIoBufferSize = 64 * 1024;

// Names no protocol: every open that does not go through OpenNested fails,
// such as those of a demuxer that makes a context of its own.
constexpr char kNoProtocol[] = "none";

}  // namespace

// A regular file, open for reading until the last reader lets it go.
class RegularFile {
public:
    // The file at `path`; nullptr when it is none or cannot be opened. The
    // path is looked at before it is opened, so that a device is never
    // opened, and opened without waiting, so that a FIFO put there in the
    // meantime is refused as well.
    static std::shared_ptr<const RegularFile> Open(const std::string& path) {
        struct stat info {};
        if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
        const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (descriptor < 0) return nullptr;
        std::shared_ptr<const RegularFile> file(new RegularFile(descriptor));
        if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
        return file;
    }
    ~RegularFile() { close(descriptor_); }
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    // Bytes read at `offset`: 0 at the end, -1 on an error.
    std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const {
        if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return 0;
        ssize_t got = 0;
        do {
            got = pread(descriptor_, buffer, size, static_cast<off_t>(offset));
        } while (got < 0 && errno == EINTR);
        return got;
    }

    std::int64_t Size() const {
        struct stat info {};
        return fstat(descriptor_, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
    }

private:
    explicit RegularFile(int descriptor) : descriptor_(descriptor) {}
    int descriptor_;
};

namespace {

// Where one FFmpeg reader of a file stands.
struct IoCursor {
    std::shared_ptr<const RegularFile> file;
    std::int64_t position = 0;
};

int ReadFromCursor(void* opaque, std::uint8_t* buffer, int size) {
    auto* cursor = static_cast<IoCursor*>(opaque);
    if (size <= 0) return 0;
    const std::int64_t got = cursor->file->ReadAt(static_cast<std::uint64_t>(cursor->position),
                                                  buffer, static_cast<std::size_t>(size));
    if (got < 0) return AVERROR(EIO);
    if (got == 0) return AVERROR_EOF;
    cursor->position += got;
    return static_cast<int>(got);
}

std::int64_t SeekCursor(void* opaque, std::int64_t offset, int whence) {
    auto* cursor = static_cast<IoCursor*>(opaque);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) return cursor->file->Size();
    std::int64_t base = 0;
    if (whence == SEEK_CUR) {
        base = cursor->position;
    } else if (whence == SEEK_END) {
        base = cursor->file->Size();
        if (base < 0) return AVERROR(EIO);
    } else if (whence != SEEK_SET) {
        return AVERROR(EINVAL);
    }
    if (offset > std::numeric_limits<std::int64_t>::max() - base) return AVERROR(EINVAL);
    const std::int64_t position = base + offset;
    if (position < 0) return AVERROR(EINVAL);
    cursor->position = position;
    return position;
}

IoContextPtr NewIoContext(std::shared_ptr<const RegularFile> file) {
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    if (buffer == nullptr) return nullptr;
    auto* cursor = new IoCursor{std::move(file), 0};
    AVIOContext* context =
        avio_alloc_context(buffer, kIoBufferSize, 0, cursor, &ReadFromCursor, nullptr, &SeekCursor);
    if (context == nullptr) {
        av_free(buffer);
        delete cursor;
        return nullptr;
    }
    return IoContextPtr(context);
}

// The path of a local file that `url` names: a plain path or a "file:" URL.
std::optional<std::string> LocalPath(const char* url) {
    const char* path = nullptr;
    if (av_strstart(url, "file:", &path)) return std::string(path);
    const char* protocol = avio_find_protocol_name(url);
    if (protocol == nullptr || std::strcmp(protocol, "file") != 0) return std::nullopt;
    return std::string(url);
}

// Opens what a playlist or reference in the file names, under the rules of the file itself.
int OpenNested(AVFormatContext*, AVIOContext** io, const char* url, int flags, AVDictionary**) {
    if ((flags & AVIO_FLAG_WRITE) != 0) return AVERROR(EPERM);
    std::optional<std::string> path = LocalPath(url);
    if (!path) return AVERROR(EPERM);
    std::shared_ptr<const RegularFile> file = RegularFile::Open(*path);
    if (!file) return AVERROR(EPERM);
    IoContextPtr context = NewIoContext(std::move(file));
    if (!context) return AVERROR(ENOMEM);
    *io = context.release();
    return 0;
}

int CloseNested(AVFormatContext*, AVIOContext* io) {
    IoContextDeleter()(io);
    return 0;
}

}  // namespace

void IoContextDeleter::operator()(AVIOContext* context) const {
    if (context == nullptr) return;
    delete static_cast<IoCursor*>(context->opaque);
    av_freep(&context->buffer);
    avio_context_free(&context);
}

InputFile::~InputFile() = default;

std::unique_ptr<InputFile> InputFile::Open(const std::string& path) {
    if (path.empty()) return nullptr;
    std::shared_ptr<const RegularFile> file = RegularFile::Open(path);
    if (!file) return nullptr;
    // The "file:" prefix keeps a name such as "http:clip" or "concat:a|b" a plain path,
    // and names relative to the file resolve beside it.
    return OpenFile(std::move(file), "file:" + path);
}

std::unique_ptr<InputFile> InputFile::Reopen() const { return OpenFile(file_, url_); }

std::unique_ptr<InputFile> InputFile::OpenFile(std::shared_ptr<const RegularFile> file,
                                               const std::string& url) {
    std::unique_ptr<InputFile> input(new InputFile());
    input->file_ = file;
    input->url_ = url;
    input->io_ = NewIoContext(std::move(file));
    if (!input->io_) return nullptr;
    AVFormatContext* context = avformat_alloc_context();
    if (context == nullptr) return nullptr;
    // Set before the file is opened, so that the open itself is bounded too.
    input->RestartDeadline();
    context->interrupt_callback.callback = &InputFile::Interrupted;
    context->interrupt_callback.opaque = input.get();
    context->pb = input->io_.get();
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    context->io_open = &OpenNested;
    context->io_close2 = &CloseNested;
    context->probesize = 5 * 1000 * 1000;
    context->format_probesize = 1 << 20;
    context->max_analyze_duration = 5 * AV_TIME_BASE;
    DictionaryPtr options;
    options.Set("protocol_whitelist", kNoProtocol);
    // On failure FFmpeg frees the context and sets the pointer to NULL.
    if (avformat_open_input(&context, url.c_str(), nullptr, options.address()) < 0) return nullptr;
    input->format_.reset(context);
    return input;
}

std::size_t InputFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const {
    const std::int64_t got = file_->ReadAt(offset, buffer, size);
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

void InputFile::RestartDeadline() { deadline_ = std::chrono::steady_clock::now() + kDeadline; }

void InputFile::EnsureStreamInfo() {
    if (stream_info_tried_) return;
    stream_info_tried_ = true;
    RestartDeadline();
    avformat_find_stream_info(format_.get(), nullptr);
}

int InputFile::Interrupted(void* opaque) {
    const InputFile* input = static_cast<const InputFile*>(opaque);
    return std::chrono::steady_clock::now() > input->deadline_ ? 1 : 0;
}

}  // namespace libzq::platform::ffmpeg
