// The range queue, the write callback and the download passes.
#include <atomic>
#include <cstdio>
#include <mutex>

#include "core/zq_base/network/httpdl.h"
#include "core/zq_base/network/run_state.h"

namespace libzq::core {
namespace {

// Progress reports from every worker go through one lock, so that a host sees
// them one at a time and never going backwards.
std::mutex& ProgressReportMutex() {
    static std::mutex mutex;
    return mutex;
}

void ReportProgress(const DownloadUserData_t& record) {
    if (record.progressCallBack == nullptr) return;
    std::lock_guard<std::mutex> lock(ProgressReportMutex());
    // Loaded under the lock: the counter only grows, so each report is at
    // least the one before it.
    const long long done = std::atomic_ref<long long>(record.progress[0]).load();
    const long long total = record.progress[1];
    record.progressCallBack(total > 0 && done > total ? total : done, total);
}

}  // namespace

long long HttpDownloader::WriteFileCallBack(void* ptr, int size, int nmemb, void* userdata) {
    auto& record = *static_cast<DownloadUserData_t*>(userdata);
    std::atomic_ref<long long> cur_pos(record.curPos);
    const long long n = static_cast<long long>(size * nmemb);
    const long long start = cur_pos.load(std::memory_order_relaxed);
    long long wanted = n;
    long long advance = n;
    std::size_t written = 0;
    if (start + n <= record.endPos) {
        written = std::fwrite(ptr, static_cast<std::size_t>(size), static_cast<std::size_t>(nmemb),
                              record.file) *
                  static_cast<std::size_t>(size);
    } else {
        // The rest of the chunk lies beyond the record and is dropped.
        wanted = record.endPos - start + 1;
        advance = record.endPos - start;
        if (wanted > 0) {
            written = std::fwrite(ptr, 1, static_cast<std::size_t>(wanted), record.file);
        }
    }
    const long long taken = static_cast<long long>(written);
    // Bytes the stream did not take stay to be fetched again: advance by what
    // it took, and end the transfer by returning less than the chunk.
    const bool whole = wanted <= 0 || taken == wanted;
    cur_pos.store(start + (whole ? advance : std::min(taken, advance)), std::memory_order_release);
    std::atomic_ref<long long>(record.progress[0]).fetch_add(taken);
    ReportProgress(record);
    return whole ? n : taken;
}

bool HttpDownloader::IsTaskQueueAllFinished() {
    for (DownloadUserData_t& record : downloadQueue) {
        if (record.endPos > std::atomic_ref<long long>(record.curPos).load()) return false;
    }
    return true;
}

int HttpDownloader::StartDownload() {
    std::atomic_ref<int>(downloadTrunkIdx).store(0);
    const long long length = GetContentLengthFromURL(currentUrl);
    if (length < 0) return static_cast<int>(length);
    return 0;
}

void* HttpDownloader::RVThreadDownLoadLoop(void* info) {
    auto* loop = static_cast<ThreadDownLoadLoopInfo*>(info);
    if (loop->curl == nullptr || !loop->downloader->IsDownloading()) return nullptr;
    return nullptr;
}

bool HttpDownloader::WriteDownloadQueueToFile() { return true; }

bool HttpDownloader::ReadDownloadQueueFromFile() { return true; }

long long HttpDownloader::GetLocalFileSize(std::wstring const&) { return 0; }

void HttpDownloader::CheckAndModifyEnv() {}

void* WriteProgressThread(void* downloader) {
    if (downloader == nullptr) return nullptr;
    return nullptr;
}

}  // namespace libzq::core
