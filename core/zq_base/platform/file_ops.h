#ifndef ZQ_BASE_PLATFORM_FILE_OPS_H
#define ZQ_BASE_PLATFORM_FILE_OPS_H

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace libzq::platform {

// An open file, closed when its owner goes. Writes go to explicit offsets, so
// any number of threads may write through one handle at once; the handle makes
// them one after the other.
class WritableFile {
public:
    WritableFile() = default;
    ~WritableFile();
    WritableFile(WritableFile&& other) noexcept;
    WritableFile& operator=(WritableFile&& other) noexcept;
    WritableFile(const WritableFile&) = delete;
    WritableFile& operator=(const WritableFile&) = delete;

    // An existing regular file at `path` (UTF-8), opened for writing; an
    // invalid handle when it cannot be.
    static WritableFile OpenExisting(const std::string& path);

    bool valid() const { return fd_ >= 0; }
    // Writes `size` bytes at byte `offset`, the file's own position untouched.
    // Returns how many were written before an error (a full disk, say).
    std::size_t WriteAt(const void* data, std::size_t size, long long offset) const;

private:
    explicit WritableFile(int fd);
    int fd_ = -1;
    std::unique_ptr<std::mutex> writing_;
};

// Makes `path` a regular file of exactly `length` bytes, creating it when
// missing and keeping the bytes it has below `length`. Space is reserved up
// front where the file system can, so that a full disk shows here and not
// halfway through the writes. False when the file cannot be made so.
bool CreateAtLength(const std::string& path, long long length);

// The length of the regular file at `path`; nullopt when there is none (a
// missing path, a folder, a device).
std::optional<long long> RegularFileLength(const std::string& path);

// True when `path` names an existing folder (after symbolic links).
bool IsFolder(const std::string& path);

// Renames `from` to `to`, replacing a file `to` but never a folder. False
// when nothing was renamed.
bool RenameFile(const std::string& from, const std::string& to);

// Removes the file at `path`; true also when there was none.
bool RemoveFile(const std::string& path);

}  // namespace libzq::platform

#endif  // ZQ_BASE_PLATFORM_FILE_OPS_H
