// The passes of one start, their workers, and what one transfer writes.
#include "core/zq_base/network/download_run.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <system_error>

#include "core/zq_base/network/shared_fields.h"

namespace libzq::core {
namespace {

using namespace std::chrono_literals;

// Passes that fetch nothing are spaced out, and after this many in a row the
// download ends with its queue saved.
constexpr int kMaxPassesWithoutBytes = 6;
constexpr std::chrono::milliseconds kFirstBackoff = 250ms;
constexpr std::chrono::milliseconds kMaxBackoff = 2s;
// The longest wait a server's Retry-After gets.
constexpr long long kMaxRetryAfterSeconds = 60;
constexpr std::chrono::milliseconds kQueueSaveInterval = 1s;
// libcurl's receive buffer: large reads mean few of them.
constexpr long kTransferBufferSize = 512 * 1024;
// libcurl hands a transfer's bytes over in pieces of 16 KiB; a worker gathers
// them and writes this many at once. Larger writes measured slower: 16
// workers' bytes no longer stay in the CPU's caches until they are written,
// and the page cache takes them in large pages, at times slow to prepare.
constexpr std::size_t kWriteBufferSize = 128 * 1024;
// Gathered bytes wait no longer than this, so that progress reports and the
// saved queue keep up with a slow transfer.
constexpr std::chrono::milliseconds kLongestHold = 500ms;

std::string IfRangeLine(const net::Validators& probed) {
    const std::string value = net::IfRangeValue(probed);
    return value.empty() ? std::string() : "If-Range: " + value;
}

// The transfer handles and worker arguments of one pass, in the downloader's
// table, released (and the entries nulled) when the pass ends.
class PassHandles {
public:
    PassHandles(HttpDownloader& downloader, CURL** table, int workers)
        : table_(table), workers_(workers) {
        for (int t = 0; t < workers_; ++t) {
            table_[t] = downloader.CurlDowonloadInit();
            infos_.push_back(std::unique_ptr<ThreadDownLoadLoopInfo>(
                new ThreadDownLoadLoopInfo{table_[t], &downloader}));
        }
    }
    ~PassHandles() {
        for (int t = 0; t < workers_; ++t) {
            if (table_[t] != nullptr) curl_easy_cleanup(table_[t]);
            table_[t] = nullptr;
        }
    }
    PassHandles(const PassHandles&) = delete;
    PassHandles& operator=(const PassHandles&) = delete;

    ThreadDownLoadLoopInfo* info(int t) { return infos_[static_cast<std::size_t>(t)].get(); }

private:
    CURL** table_;
    int workers_;
    std::vector<std::unique_ptr<ThreadDownLoadLoopInfo>> infos_;
};

}  // namespace

// Consecutive bytes of one range on their way to the file.
class HttpDownloader::Engine::Run::WriteBuffer {
public:
    explicit WriteBuffer(std::size_t capacity)
        : bytes_(std::make_unique_for_overwrite<char[]>(capacity)), capacity_(capacity) {}

    bool empty() const { return size_ == 0; }
    bool full() const { return size_ == capacity_; }
    const char* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }
    // The file offset of the first byte held, and of the byte after the last.
    long long offset() const { return offset_; }
    long long end() const { return offset_ + static_cast<long long>(size_); }
    std::chrono::steady_clock::time_point heldSince() const { return heldSince_; }

    // Takes as many of `size` bytes for `offset` on as fit, and returns how
    // many; the bytes follow those held, if any.
    std::size_t Append(const char* data, std::size_t size, long long offset) {
        if (size_ == 0) {
            offset_ = offset;
            heldSince_ = std::chrono::steady_clock::now();
        }
        const std::size_t taken = std::min(size, capacity_ - size_);
        std::memcpy(bytes_.get() + size_, data, taken);
        size_ += taken;
        return taken;
    }
    void Clear() { size_ = 0; }

private:
    std::unique_ptr<char[]> bytes_;
    const std::size_t capacity_;
    std::size_t size_ = 0;
    long long offset_ = 0;
    std::chrono::steady_clock::time_point heldSince_;
};

// What one request asked for and what its answer has given so far.
struct HttpDownloader::Engine::Run::Transfer {
    explicit Transfer(Run& owner) : run(owner) {}

    Run& run;
    DownloadUserData_t* record = nullptr;  // null for a whole body
    // A range's bytes wait here until they are written and published.
    WriteBuffer* buffer = nullptr;
    net::AskedRange asked;
    net::HttpAnswerReader reader;
    net::Verdict verdict;   // on the last answer whose header has ended
    bool accepted = false;  // its body goes into the file
    long long next = 0;     // offset of the next body byte
    bool wroteBytes = false;
    std::optional<long long> retryAfterSeconds;
    // A whole body: each record's next offset as this body fills it, the
    // record that holds `next`, and whether the body ran past the length.
    std::vector<long long> held;
    std::size_t index = 0;
    bool overrun = false;
};

HttpDownloader::Engine::Run::Run(Engine& engine, platform::WritableFile file)
    : engine_(engine),
      d_(engine.d_),
      file_(std::move(file)),
      length_(engine.d_.totalSize),
      probed_(engine.probed_),
      headers_(net::MakeHeaderList(engine.d_.additionalHttpHeader, IfRangeLine(engine.probed_))) {
    {
        std::lock_guard<std::mutex> lock(engine_.mutex_);
        engine_.run_ = this;
    }
    try {
        keeper_ = std::jthread([this](std::stop_token stop) { KeepQueueSaved(stop); });
    } catch (const std::system_error&) {
        // The queue is still saved when the passes end.
    }
}

HttpDownloader::Engine::Run::~Run() {
    keeper_ = std::jthread();  // asks the keeper to stop, and waits for it
    std::lock_guard<std::mutex> lock(engine_.mutex_);
    engine_.run_ = nullptr;
}

HttpDownloader::Engine::Run::Outcome HttpDownloader::Engine::Run::Passes() {
    int passes_without_bytes = 0;
    for (int round = 0; round < d_.maxRounds; ++round) {
        if (engine_.stopRequested_.load()) return Outcome::kStopped;
        if (engine_.RecordsComplete()) return Outcome::kComplete;
        const long long before = net::LoadCount(d_.downloadedSize);
        RunPass();
        if (changed_.load()) return Outcome::kChanged;
        if (engine_.stopRequested_.load()) return Outcome::kStopped;
        if (engine_.RecordsComplete()) return Outcome::kComplete;
        if (net::LoadCount(d_.downloadedSize) > before) {
            passes_without_bytes = 0;
        } else if (++passes_without_bytes >= kMaxPassesWithoutBytes) {
            return Outcome::kGaveUp;
        }
        if (!WaitUnlessStopped(PauseAfterPass(passes_without_bytes))) return Outcome::kStopped;
    }
    return engine_.RecordsComplete() ? Outcome::kComplete : Outcome::kRoundsUsed;
}

void HttpDownloader::Engine::Run::RunPass() {
    const int workers = std::clamp(d_.threadCount, 1, net::kMaxWorkers);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        workers_ = workers;
        failuresInRow_ = 0;
        gated_ = busy_;
        gateOpen_ = false;
        scoutTaken_ = false;
        busy_ = false;
        retryAfterSeconds_ = 0;
    }
    ending_.store(false);
    rangeIgnoredNow_.store(false);
    wholeBodyClaimed_.store(false);
    // Only a pass that starts with Range known to be ignored fetches the whole
    // body: beside range transfers, both would write the same records.
    wholeBodyPass_.store(engine_.rangeIgnored_.load());
    net::ResetIndex(d_.downloadTrunkIdx);

    PassHandles handles(d_, d_.curlHandles, workers);
    std::vector<std::jthread> threads;
    threads.reserve(static_cast<std::size_t>(workers));
    for (int t = 0; t < workers; ++t) {
        try {
            threads.emplace_back(&HttpDownloader::RVThreadDownLoadLoop, handles.info(t));
        } catch (const std::system_error&) {
            // Fewer threads: the others take this worker's records.
        }
    }
    // The threads are joined here, before their handles are released.
}

std::chrono::milliseconds HttpDownloader::Engine::Run::PauseAfterPass(int passesWithoutBytes) {
    std::chrono::milliseconds pause{0};
    if (passesWithoutBytes > 0) {
        pause = std::min<std::chrono::milliseconds>(kFirstBackoff * (1 << (passesWithoutBytes - 1)),
                                                    kMaxBackoff);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (busy_) {
        pause = std::max<std::chrono::milliseconds>(
            pause, std::chrono::seconds(std::min(retryAfterSeconds_, kMaxRetryAfterSeconds)));
    }
    return pause;
}

bool HttpDownloader::Engine::Run::WaitUnlessStopped(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return !wake_.wait_for(lock, limit, [this] { return engine_.stopRequested_.load(); });
}

bool HttpDownloader::Engine::Run::TransfersMustEnd() const {
    return engine_.stopRequested_.load() || ending_.load();
}

void HttpDownloader::Engine::Run::Wake() {
    // Taking the lock orders the flag a waiter looks at before its wait.
    { std::lock_guard<std::mutex> lock(mutex_); }
    wake_.notify_all();
}

bool HttpDownloader::Engine::Run::AwaitTurn(bool& scout) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (TransfersMustEnd() || rangeIgnoredNow_.load()) return false;
        if (!gated_ || gateOpen_ || scout) return true;
        if (!scoutTaken_) {
            scoutTaken_ = true;
            scout = true;
            return true;
        }
        wake_.wait(lock);
    }
}

void HttpDownloader::Engine::Run::OpenGate() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (gateOpen_) return;
    gateOpen_ = true;
    wake_.notify_all();
}

void HttpDownloader::Engine::Run::EndPass() {
    ending_.store(true);
    Wake();
}

void HttpDownloader::Engine::Run::NoteTransferEnd(const TransferEnd& end) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (end.wroteBytes) {
        failuresInRow_ = 0;
        return;
    }
    if (!end.failed) return;
    // A server that fails every request fails as many of them in a row as the
    // pass has workers; a gated pass ends on its scout's first failure.
    if ((gated_ && !gateOpen_) || ++failuresInRow_ >= workers_) {
        ending_.store(true);
        wake_.notify_all();
    }
}

void HttpDownloader::Engine::Run::NoteVerdict(const Transfer& transfer) {
    switch (transfer.verdict.kind) {
        case net::Verdict::kChanged:
            changed_.store(true);
            EndPass();
            break;
        case net::Verdict::kRangeIgnored:
            engine_.rangeIgnored_.store(true);
            rangeIgnoredNow_.store(true);
            Wake();
            break;
        case net::Verdict::kBusy: {
            std::lock_guard<std::mutex> lock(mutex_);
            busy_ = true;
            retryAfterSeconds_ =
                std::max(retryAfterSeconds_, transfer.retryAfterSeconds.value_or(0));
            break;
        }
        default:
            break;
    }
}

void HttpDownloader::Engine::Run::KeepQueueSaved(std::stop_token stop) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop.stop_requested()) {
        wake_.wait_for(lock, stop, kQueueSaveInterval, [] { return false; });
        if (stop.stop_requested()) break;
        lock.unlock();
        if (!engine_.RecordsComplete()) d_.WriteDownloadQueueToFile();
        lock.lock();
    }
}

void HttpDownloader::Engine::Run::Work(CURL* curl) {
    if (wholeBodyPass_.load()) {
        if (!wholeBodyClaimed_.exchange(true)) NoteTransferEnd(FetchWholeBody(curl));
        return;
    }
    const int records = static_cast<int>(d_.downloadQueue.size());
    WriteBuffer buffer(kWriteBufferSize);
    bool scout = false;
    while (AwaitTurn(scout)) {
        const int index = net::TakeIndex(d_.downloadTrunkIdx);
        if (index >= records) break;
        DownloadUserData_t& record = d_.downloadQueue[static_cast<std::size_t>(index)];
        if (record.endPos <= net::LoadCurPos(record)) continue;
        NoteTransferEnd(FetchRange(curl, record, buffer));
    }
}

HttpDownloader::Engine::Run::TransferEnd HttpDownloader::Engine::Run::FetchRange(
    CURL* curl, DownloadUserData_t& record, WriteBuffer& buffer) {
    Transfer transfer(*this);
    transfer.record = &record;
    transfer.buffer = &buffer;
    // Up to the byte before endPos: the byte at endPos is the next record's.
    transfer.asked = {net::LoadCurPos(record), record.endPos - 1, false};
    const std::string range =
        std::to_string(transfer.asked.first) + "-" + std::to_string(transfer.asked.last);
    curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnRangeBytes);
    const CURLcode result = Perform(curl, transfer);
    // Whatever ended the transfer (its last byte, a failure, Stop), the bytes
    // it has received are the file's.
    const bool flushed = Flush(transfer);
    NoteVerdict(transfer);
    return {transfer.wroteBytes,
            result != CURLE_OK || !flushed || record.endPos > net::LoadCurPos(record)};
}

HttpDownloader::Engine::Run::TransferEnd HttpDownloader::Engine::Run::FetchWholeBody(CURL* curl) {
    Transfer transfer(*this);
    transfer.asked = {0, length_ - 1, true};
    for (DownloadUserData_t& record : d_.downloadQueue) {
        transfer.held.push_back(net::LoadCurPos(record));
    }
    curl_easy_setopt(curl, CURLOPT_RANGE, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnWholeBodyBytes);
    const CURLcode result = Perform(curl, transfer);
    NoteVerdict(transfer);
    // A body without a length of its own is the file only if it ended, on its
    // own, at exactly the probed length.
    if (transfer.accepted && !transfer.verdict.lengthKnown && result == CURLE_OK &&
        !transfer.overrun && transfer.next == length_) {
        CommitWholeBody(transfer);
    }
    return {transfer.wroteBytes, !engine_.RecordsComplete()};
}

CURLcode HttpDownloader::Engine::Run::Perform(CURL* curl, Transfer& transfer) {
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers_.get());
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeaderLine);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnTransferProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kTransferBufferSize);
    net::LimitRedirects(curl);
    return curl_easy_perform(curl);
}

void HttpDownloader::Engine::Run::CommitWholeBody(Transfer& transfer) {
    for (std::size_t k = 0; k < d_.downloadQueue.size(); ++k) {
        DownloadUserData_t& record = d_.downloadQueue[k];
        const long long before = net::LoadCurPos(record);
        if (transfer.held[k] <= before) continue;
        net::StoreCurPos(record, transfer.held[k]);
        net::AddToCount(d_.downloadedSize, transfer.held[k] - before);
        transfer.wroteBytes = true;
    }
    if (transfer.wroteBytes) ReportProgress(d_.downloadQueue.front());
}

bool HttpDownloader::Engine::Run::Keep(Transfer& transfer, const char* data, std::size_t size) {
    WriteBuffer& buffer = *transfer.buffer;
    // Held bytes that the new ones do not follow go to the file first.
    if (!buffer.empty() && buffer.end() != transfer.next && !Flush(transfer)) return false;
    while (size > 0) {
        if (buffer.full() && !Flush(transfer)) return false;
        const std::size_t taken = buffer.Append(data, size, transfer.next);
        data += taken;
        size -= taken;
        transfer.next += static_cast<long long>(taken);
    }
    return true;
}

bool HttpDownloader::Engine::Run::Flush(Transfer& transfer) {
    WriteBuffer& buffer = *transfer.buffer;
    if (buffer.empty()) return true;
    const std::size_t written = file_.WriteAt(buffer.data(), buffer.size(), buffer.offset());
    // The record advances only over bytes in the file: a queue saved from now
    // on claims no byte that a crash could lose.
    if (written > 0) {
        transfer.wroteBytes = true;
        Publish(*transfer.record, buffer.offset() + static_cast<long long>(written),
                static_cast<long long>(written));
    }
    const bool whole = written == buffer.size();
    buffer.Clear();
    return whole;
}

void HttpDownloader::Engine::Run::Publish(DownloadUserData_t& record, long long curPos,
                                          long long bytes) {
    net::StoreCurPos(record, curPos);
    net::AddToCount(d_.downloadedSize, bytes);
    ReportProgress(record);
}

void HttpDownloader::Engine::Run::ReportProgress(const DownloadUserData_t& record) {
    if (record.progressCallBack == nullptr) return;
    std::lock_guard<std::mutex> lock(progressMutex_);
    // Loaded under the lock: the counter only grows, so no report is below
    // the one before it.
    record.progressCallBack(net::LoadCount(d_.downloadedSize), length_);
}

std::size_t HttpDownloader::Engine::Run::OnHeaderLine(char* data, std::size_t size,
                                                      std::size_t count, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    const std::size_t n = size * count;
    if (!transfer.reader.Take(std::string_view(data, n))) return n;
    const net::HttpAnswer& answer = transfer.reader.answer();
    transfer.verdict =
        net::JudgeAnswer(answer, transfer.asked, transfer.run.length_, transfer.run.probed_);
    transfer.accepted = transfer.verdict.kind == net::Verdict::kAccept;
    switch (transfer.verdict.kind) {
        case net::Verdict::kContinue:
            return n;
        case net::Verdict::kAccept:
            transfer.next = transfer.verdict.first;
            transfer.run.OpenGate();
            return n;
        case net::Verdict::kBusy:
            transfer.retryAfterSeconds =
                net::RetryAfterSeconds(answer, static_cast<long long>(std::time(nullptr)));
            return 0;
        default:
            // Less than the line ends the transfer before any byte of the body.
            return 0;
    }
}

std::size_t HttpDownloader::Engine::Run::OnRangeBytes(char* data, std::size_t size,
                                                      std::size_t count, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    const std::size_t n = size * count;
    if (!transfer.accepted) return 0;
    // Only the bytes the answer's range covers, of those that were asked for.
    const long long room = transfer.verdict.last + 1 - transfer.next;
    const auto take = static_cast<std::size_t>(std::clamp<long long>(room, 0, n));
    if (!transfer.run.Keep(transfer, data, take)) return 0;
    // Surplus bytes, or a write that failed, end the transfer.
    return take;
}

std::size_t HttpDownloader::Engine::Run::OnWholeBodyBytes(char* data, std::size_t size,
                                                          std::size_t count, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    Run& run = transfer.run;
    auto& queue = run.d_.downloadQueue;
    const std::size_t n = size * count;
    if (!transfer.accepted) return 0;
    // A body longer than the probed length is not the probed file.
    const long long room = run.length_ - transfer.next;
    const auto take = static_cast<std::size_t>(std::clamp<long long>(room, 0, n));
    if (take < n) transfer.overrun = true;
    std::size_t used = 0;
    while (used < take) {
        while (transfer.index < queue.size() && queue[transfer.index].endPos <= transfer.next) {
            ++transfer.index;
        }
        if (transfer.index == queue.size()) return used;
        long long& held = transfer.held[transfer.index];
        const long long piece_end = std::min(transfer.next + static_cast<long long>(take - used),
                                             queue[transfer.index].endPos);
        if (transfer.next < held) {
            // Bytes the record already has are skipped, not written again.
            const long long skip = std::min(held, piece_end) - transfer.next;
            used += static_cast<std::size_t>(skip);
            transfer.next += skip;
            continue;
        }
        const auto length = static_cast<std::size_t>(piece_end - transfer.next);
        const std::size_t written = run.file_.WriteAt(data + used, length, transfer.next);
        held += static_cast<long long>(written);
        transfer.next += static_cast<long long>(written);
        used += written;
        if (transfer.verdict.lengthKnown && written > 0) {
            transfer.wroteBytes = true;
            run.Publish(queue[transfer.index], held, static_cast<long long>(written));
        }
        if (written < length) return used;
    }
    return used == n ? n : used;
}

int HttpDownloader::Engine::Run::OnTransferProgress(void* self, curl_off_t, curl_off_t, curl_off_t,
                                                    curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(self);
    if (transfer.run.TransfersMustEnd()) return 1;
    // libcurl calls this often while bytes flow and about once a second when
    // none do, so bytes held too long are written here, even on a stall.
    WriteBuffer* buffer = transfer.buffer;
    if (buffer == nullptr || buffer->empty() ||
        std::chrono::steady_clock::now() - buffer->heldSince() < kLongestHold) {
        return 0;
    }
    return transfer.run.Flush(transfer) ? 0 : 1;
}

}  // namespace libzq::core
