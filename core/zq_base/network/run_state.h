#ifndef ZQ_BASE_NETWORK_RUN_STATE_H
#define ZQ_BASE_NETWORK_RUN_STATE_H

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/zq_base/network/curl_support.h"
#include "core/zq_base/network/httpdl.h"

namespace libzq::core {

// What the downloader keeps beside its documented members.
// Internal to the library, although nested in an exported class.
struct __attribute__((visibility("hidden"))) HttpDownloader::RunState {
    // Header lists of the transfer handles made so far, one per distinct
    // header line; they live as long as the downloader, so a handle released
    // with a bare curl_easy_cleanup() leaves nothing behind.
    std::mutex headerListsMutex;
    std::vector<std::pair<std::string, net::CurlSlist>> headerLists;

    // Validators of the last successful probe, and those the queue was built for.
    net::Validators probed;
    net::Validators queued;

    // One writer of the queue file at a time.
    std::mutex queueFileMutex;

    // Set by Stop(); a start clears it on entry, so that a Stop() that comes
    // before the passes (during the probe, say) still ends this start.
    std::atomic<bool> stopRequested{false};

    // Set by a worker whose range request got the whole file (200): from the
    // next pass on, one connection fetches the body from offset 0.
    std::atomic<bool> rangeIgnored{false};
    // The one worker of a pass that fetches the whole body.
    std::atomic<bool> wholeBodyClaimed{false};
    // The longest Retry-After (seconds) of a 429 or 503 answer in this pass.
    std::atomic<int> retryAfterSeconds{0};

    // Wakes the thread that saves the queue while the passes run.
    std::mutex keeperMutex;
    std::condition_variable keeperWake;
    bool keeperStop = false;

    // Steps of a download, with access to the downloader's members.
    static bool PrepareTemporaryFile(HttpDownloader& downloader, long long length);
    static bool TemporaryFileHasLength(HttpDownloader& downloader, long long length);
    static void BuildQueue(HttpDownloader& downloader, long long length);
    static void RelinkQueue(HttpDownloader& downloader);
    static void RunPass(HttpDownloader& downloader);
    static void KeepQueueSaved(HttpDownloader& downloader);
    static void Finish(HttpDownloader& downloader);
    static long long BytesDone(HttpDownloader& downloader);
    static bool FetchRange(HttpDownloader& downloader, CURL* curl, DownloadUserData_t& record);
    static void FetchWholeBody(HttpDownloader& downloader, CURL* curl);
    static std::size_t WriteInOrder(char* data, std::size_t size, std::size_t count, void* sink);
};

}  // namespace libzq::core

#endif  // ZQ_BASE_NETWORK_RUN_STATE_H
