#ifndef ZQ_BASE_NETWORK_DOWNLOAD_RUN_H
#define ZQ_BASE_NETWORK_DOWNLOAD_RUN_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "core/zq_base/network/engine.h"
#include "core/zq_base/network/http_answer.h"

namespace libzq::core {

// The download passes of one start. It owns the threads of the start (the
// workers of each pass and the queue keeper), the counters they share, and
// the condition variable on which they wait, which Stop() signals.
class __attribute__((visibility("hidden"))) HttpDownloader::Engine::Run {
public:
    enum class Outcome {
        kComplete,    // every record is complete
        kStopped,     // Stop() was called
        kGaveUp,      // passes kept fetching nothing
        kChanged,     // an answer was of another version of the file
        kRoundsUsed,  // maxRounds passes have run
    };

    // Writes into `file`, the ".tmp" file at its full length. The engine's
    // running start from now until the run is destroyed.
    Run(Engine& engine, platform::WritableFile file);
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    Outcome Passes();
    // One worker of the current pass, on its transfer handle.
    void Work(CURL* curl);
    // Wakes every wait of the run, so that each looks at Stop() again.
    void Wake();

private:
    struct Transfer;
    class WriteBuffer;
    struct TransferEnd {
        bool wroteBytes = false;
        bool failed = false;
    };

    // The passes and what their workers share.
    void RunPass();
    std::chrono::milliseconds PauseAfterPass(int passesWithoutBytes);
    bool WaitUnlessStopped(std::chrono::milliseconds limit);
    bool TransfersMustEnd() const;
    bool AwaitTurn(bool& scout);
    void OpenGate();
    void EndPass();
    void NoteTransferEnd(const TransferEnd& end);
    void NoteVerdict(const Transfer& transfer);
    void KeepQueueSaved(std::stop_token stop);

    // One transfer, and what reaches the file and the counters.
    TransferEnd FetchRange(CURL* curl, DownloadUserData_t& record, WriteBuffer& buffer);
    TransferEnd FetchWholeBody(CURL* curl);
    CURLcode Perform(CURL* curl, Transfer& transfer);
    void CommitWholeBody(Transfer& transfer);
    bool Keep(Transfer& transfer, const char* data, std::size_t size);
    bool Flush(Transfer& transfer);
    void Publish(DownloadUserData_t& record, long long curPos, long long bytes);
    void ReportProgress(const DownloadUserData_t& record);
    static std::size_t OnHeaderLine(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t OnRangeBytes(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t OnWholeBodyBytes(char* data, std::size_t size, std::size_t count,
                                        void* self);
    static int OnTransferProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    Engine& engine_;
    HttpDownloader& d_;
    const platform::WritableFile file_;
    const long long length_;
    const net::Validators probed_;
    // The extra header line and If-Range, for every transfer of the run.
    const net::CurlSlist headers_;

    std::mutex mutex_;
    std::condition_variable_any wake_;
    // The current pass, under mutex_. A pass after busy answers is gated: one
    // worker (the scout) goes first, the others once an answer is accepted.
    int workers_ = 0;
    int failuresInRow_ = 0;
    bool gated_ = false;
    bool gateOpen_ = false;
    bool scoutTaken_ = false;
    bool busy_ = false;
    long long retryAfterSeconds_ = 0;
    // Read by the transfers without the lock.
    std::atomic<bool> ending_{false};
    std::atomic<bool> changed_{false};
    std::atomic<bool> rangeIgnoredNow_{false};
    std::atomic<bool> wholeBodyPass_{false};
    std::atomic<bool> wholeBodyClaimed_{false};

    // Reports reach the host one at a time, so that it never sees them go back.
    std::mutex progressMutex_;

    std::jthread keeper_;  // last: it starts once the rest is made, and ends first
};

}  // namespace libzq::core

#endif  // ZQ_BASE_NETWORK_DOWNLOAD_RUN_H
