// The download queue file: what a download needs to resume in a new process.
//
// Text, one item a line:
//   zq_base download queue 1
//   url <URL, without user name and password>
//   length <bytes>
//   etag <value>            (may be empty)
//   last-modified <value>   (may be empty)
//   records <count>
//   <curPos> <endPos>       (count lines, in queue order)
//   end
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/zq_base/network/decimal.h"
#include "core/zq_base/network/engine.h"
#include "core/zq_base/network/file_path.h"
#include "core/zq_base/network/http_answer.h"
#include "core/zq_base/network/httpdl.h"
#include "core/zq_base/network/shared_fields.h"
#include "core/zq_base/support/scoped_file.h"

namespace libzq::core {
namespace {

constexpr char kMagic[] = "zq_base download queue 1";

struct StoredQueue {
    std::string url;
    long long length = 0;
    net::Validators validators;
    std::vector<std::pair<long long, long long>> records;  // curPos, endPos
};

// The URL as the queue file keeps it: without a user name and password, which
// are not for a file on disk. Only used to recognise the file's own URL.
std::string UrlWithoutCredentials(const std::string& url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    const std::size_t host = scheme + 3;
    const std::size_t path = url.find_first_of("/?#", host);
    const std::size_t at = url.rfind('@', path == std::string::npos ? std::string::npos : path);
    if (at == std::string::npos || at < host) return url;
    return url.substr(0, host) + url.substr(at + 1);
}

std::string QueueFilePath(const std::wstring& destination) {
    return net::NarrowPath(net::WithoutTmpSuffix(destination)) + ".cfg";
}

bool ReadField(std::istream& in, const char* name, std::string& value) {
    std::string line;
    if (!std::getline(in, line)) return false;
    const std::string prefix = std::string(name) + " ";
    if (line.compare(0, prefix.size(), prefix) != 0) return false;
    value = line.substr(prefix.size());
    return true;
}

// Parses and checks a stored queue: records that tile 0..length in order,
// each with its position inside its own range.
std::optional<StoredQueue> ParseQueue(std::istream& in) {
    StoredQueue queue;
    std::string line;
    std::string length;
    std::string count;
    if (!std::getline(in, line) || line != kMagic) return std::nullopt;
    if (!ReadField(in, "url", queue.url) || !ReadField(in, "length", length) ||
        !ReadField(in, "etag", queue.validators.etag) ||
        !ReadField(in, "last-modified", queue.validators.lastModified) ||
        !ReadField(in, "records", count)) {
        return std::nullopt;
    }
    const auto total = net::ParseDecimal(length);
    const auto records = net::ParseDecimal(count);
    if (!total || *total <= 0 || !records || *records <= 0 || *records > *total) {
        return std::nullopt;
    }
    queue.length = *total;
    long long start = 0;
    for (long long k = 0; k < *records; ++k) {
        if (!std::getline(in, line)) return std::nullopt;
        const std::size_t space = line.find(' ');
        if (space == std::string::npos) return std::nullopt;
        const auto cur = net::ParseDecimal(line.substr(0, space));
        const auto end = net::ParseDecimal(line.substr(space + 1));
        if (!cur || !end || *end <= start || *cur < start || *cur > *end) return std::nullopt;
        queue.records.emplace_back(*cur, *end);
        start = *end;
    }
    if (start != queue.length || !std::getline(in, line) || line != "end") return std::nullopt;
    return queue;
}

}  // namespace

bool HttpDownloader::WriteDownloadQueueToFile() {
    if (destFilePath.empty()) return true;
    std::lock_guard<std::mutex> lock(engine->QueueFileMutex());
    std::ostringstream text;
    text << kMagic << "\n"
         << "url " << UrlWithoutCredentials(currentUrl) << "\n"
         << "length " << totalSize << "\n"
         << "etag " << engine->QueuedVersion().etag << "\n"
         << "last-modified " << engine->QueuedVersion().lastModified << "\n"
         << "records " << downloadQueue.size() << "\n";
    for (DownloadUserData_t& record : downloadQueue) {
        text << net::LoadCurPos(record) << " " << record.endPos << "\n";
    }
    text << "end\n";

    // Written aside and renamed over the old file, so that a reader never
    // meets a half-written queue.
    const std::string path = QueueFilePath(destFilePath);
    const std::string part = path + ".part";
    support::ScopedFile file(std::fopen(part.c_str(), "wb"));
    if (!file) return true;
    const std::string bytes = text.str();
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    if (support::CloseFile(file) && written) {
        std::rename(part.c_str(), path.c_str());
    } else {
        std::remove(part.c_str());
    }
    return true;
}

bool HttpDownloader::ReadDownloadQueueFromFile() {
    if (destFilePath.empty()) return true;
    std::ifstream in(QueueFilePath(destFilePath), std::ios::binary);
    if (!in) return true;
    const std::optional<StoredQueue> stored = ParseQueue(in);
    if (!stored || stored->url != UrlWithoutCredentials(currentUrl)) return true;

    std::vector<DownloadUserData_t> queue;
    long long done = 0;
    long long start = 0;
    for (const auto& [cur, end] : stored->records) {
        queue.push_back({cur, end, 0, nullptr, &downloadedSize, pauseEvent, progressCallBack});
        done += cur - start;
        start = end;
    }
    downloadQueue = std::move(queue);
    totalSize = stored->length;
    net::StoreCount(downloadedSize, done);
    engine->AdoptQueue(stored->validators);
    return true;
}

}  // namespace libzq::core
