/*
 * Wraps POSIX file calls so that a failure comes back as a plain value: an invalid handle, a short
 * count, false or nullopt. A WritableFile owns one descriptor and one mutex, and a move hands over
 * both. OpenExisting does not create files, so a new one has to come from CreateAtLength or
 * elsewhere first.
 */
#if !defined(__linux__)
#error "This implementation is for Linux."
#endif

#include "core/zq_base/platform/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace libzq::platform {

// The mutex lives on the heap because a std::mutex cannot be moved and the handle can.
WritableFile::WritableFile(int fd) : fd_(fd), writing_(std::make_unique<std::mutex>()) {}

WritableFile::~WritableFile() {
    if (fd_ >= 0) close(fd_);
}

WritableFile::WritableFile(WritableFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), writing_(std::move(other.writing_)) {}

// Without the self check, assigning a handle to itself would close its descriptor.
WritableFile& WritableFile::operator=(WritableFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        writing_ = std::move(other.writing_);
    }
    return *this;
}

WritableFile WritableFile::OpenExisting(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return WritableFile();
    struct stat info {};
    // Asking the open descriptor, not the path, judges the very file that will be written.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return WritableFile();
    }
    return WritableFile(fd);
}

std::size_t WritableFile::WriteAt(const void* data, std::size_t size, long long offset) const {
    // The kernel makes buffered writes to one file one at a time anyway (under
    // the inode's lock), and the writers that wait for that lock spin on their
    // CPUs: with 16 writers that cost several times the copying itself. Here a
    // waiting writer sleeps.
    std::lock_guard<std::mutex> lock(*writing_);
    const auto* bytes = static_cast<const char*>(data);
    std::size_t written = 0;
    while (written < size) {
        // pwrite may write less than asked: of 10 bytes for offset 100 with 4 written, the next
        // round sends 6 to offset 104.
        const ssize_t n = pwrite(fd_, bytes + written, size - written,
                                 static_cast<off_t>(offset + static_cast<long long>(written)));
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 ends the loop too, which could otherwise spin without progress.
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    return written;
}

bool CreateAtLength(const std::string& path, long long length) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
              (info.st_size == length || ftruncate(fd, length) == 0);
    if (ok) {
        // File systems without reservation stay sparse; that is no failure.
        const int error = posix_fallocate(fd, 0, length);
        // posix_fallocate returns its error and leaves errno alone. It also gives EINVAL for a
        // `length` of 0, so an empty file passes.
        ok = error == 0 || error == EOPNOTSUPP || error == EINVAL;
    }
    // close comes first in the condition so that it runs even when `ok` is already false.
    return close(fd) == 0 && ok;
}

std::optional<long long> RegularFileLength(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return static_cast<long long>(info.st_size);
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool RenameFile(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0 || errno == ENOENT; }

}  // namespace libzq::platform
