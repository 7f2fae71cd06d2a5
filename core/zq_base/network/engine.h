#ifndef ZQ_BASE_NETWORK_ENGINE_H
#define ZQ_BASE_NETWORK_ENGINE_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/zq_base/network/curl_support.h"
#include "core/zq_base/network/http_answer.h"
#include "core/zq_base/network/httpdl.h"
#include "core/zq_base/platform/file_ops.h"

namespace libzq::core {

namespace net {
// The size of the downloader's handle tables: no pass has more workers.
constexpr int kMaxWorkers = 100;
}  // namespace net

// The download behind an HttpDownloader: what the object keeps beside its
// documented members, and the steps of a start. The public class forwards to
// it. Internal to the library, although nested in an exported class.
class __attribute__((visibility("hidden"))) HttpDownloader::Engine {
public:
    explicit Engine(HttpDownloader& owner) : d_(owner) {}
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // HttpDownloader::StartDownload.
    int Start();
    // HttpDownloader::Stop: from any thread.
    void Stop();
    // HttpDownloader::IsTaskQueueAllFinished.
    bool Finished();
    // The worker loop of the running pass, on `curl`; returns at once when no
    // start is running.
    void Work(CURL* curl);
    // The length probe; a `stoppable` one ends as soon as Stop() is called.
    long long Probe(const std::string& url, bool stoppable);
    // Waits up to `limit`, or until Stop() is called.
    void WaitUnlessStopped(std::chrono::milliseconds limit);

    // The header list of the transfer handles for `line`, kept as long as the
    // downloader, so that a handle released with a bare curl_easy_cleanup()
    // leaves nothing behind.
    curl_slist* HeaderListFor(const std::string& line);

    // The queue file's side: one writer at a time, and the version of the
    // remote file that the queue describes.
    std::mutex& QueueFileMutex() { return queueFileMutex_; }
    const net::Validators& QueuedVersion() const { return queued_; }
    // A queue read from the queue file now stands in the downloader.
    void AdoptQueue(const net::Validators& version);

private:
    class Run;
    struct Paths {
        std::string temporary;    // the ".tmp" file
        std::string destination;  // the file it becomes
        std::string queueFile;    // the ".cfg" file
    };
    // What a start does after its probe.
    enum class Plan {
        kNothing,     // the file already stands at the destination
        kRenameOnly,  // every byte is in the ".tmp" file
        kPasses,      // bytes are missing
    };

    std::optional<Paths> UsablePaths() const;
    Plan PrepareQueue(long long length, const Paths& paths);
    void BuildQueue(long long length);
    void RelinkQueue();
    bool RecordsComplete();
    bool PutInPlace(const Paths& paths);
    void DiscardDownload(const Paths& paths);

    HttpDownloader& d_;
    std::atomic<bool> stopRequested_{false};

    // run_ is the running start's passes, which Stop() wakes; stopWake_ wakes
    // the waits of WaitUnlessStopped().
    std::mutex mutex_;
    std::condition_variable stopWake_;
    Run* run_ = nullptr;

    // The validators of the last probe, and of the version the queue holds;
    // queueValid_ is false when the queue holds no version (none built yet, or
    // its bytes were discarded).
    net::Validators probed_;
    net::Validators queued_;
    bool queueValid_ = false;
    // The queue's file stands at the destination (renamed by this downloader).
    std::atomic<bool> inPlace_{false};
    // The server answered a range request with the whole file: later passes
    // fetch the whole body instead.
    std::atomic<bool> rangeIgnored_{false};

    std::mutex queueFileMutex_;
    std::mutex headerListsMutex_;
    std::vector<std::pair<std::string, net::CurlSlist>> headerLists_;
};

}  // namespace libzq::core

#endif  // ZQ_BASE_NETWORK_ENGINE_H
