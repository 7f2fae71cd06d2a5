// The range queue, the write callback and the download passes.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/zq_base/network/curl_support.h"
#include "core/zq_base/network/file_path.h"
#include "core/zq_base/network/httpdl.h"
#include "core/zq_base/network/run_state.h"

namespace libzq::core {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kMaxWorkers = 100;
// Passes that fetch nothing are spaced out, and after this many in a row the
// download ends with its queue saved.
constexpr int kMaxPassesWithoutProgress = 6;
constexpr auto kFirstBackoff = 250ms;
constexpr auto kMaxBackoff = 2s;
constexpr auto kQueueSaveInterval = 1s;
constexpr long kTransferBufferSize = 512 * 1024;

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

// Writers of one download take turns: the kernel serialises writes to one file
// anyway, and waiting here sleeps where waiting there spins.
std::mutex& WriteTurnFor(const void* download) {
    static std::mutex turns[16];
    return turns[(reinterpret_cast<std::uintptr_t>(download) >> 4) % 16];
}

long long LoadCurPos(DownloadUserData_t& record) {
    return std::atomic_ref<long long>(record.curPos).load(std::memory_order_acquire);
}

bool IsStillDownloading(bool& downloading) { return std::atomic_ref<bool>(downloading).load(); }

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// A stream on the ".tmp" file that writes straight through, so that the bytes
// a record counts as written are in the file even if the process dies.
File OpenForWriting(const std::wstring& path) {
    File file(std::fopen(net::NarrowPath(path).c_str(), "r+b"));
    if (file) std::setvbuf(file.get(), nullptr, _IONBF, 0);
    return file;
}

// What the answer to one request must be before any byte reaches the file.
struct AnswerCheck {
    long long expectedStart = 0;  // a range answer must start here
    long long expectedEnd = 0;    // and end no later than here (inclusive)
    long long totalLength = 0;    // and describe a file of this length
    bool wholeBody = false;       // a request without Range: only 200 will do

    int status = 0;
    bool hasLocation = false;
    std::string contentRange;
    std::string contentLength;
    int retryAfter = 0;
    bool rangeIgnored = false;
};

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

std::string HeaderValueOf(const std::string& line) {
    std::size_t first = line.find(':') + 1;
    std::size_t last = line.size();
    while (first < last && (line[first] == ' ' || line[first] == '\t')) ++first;
    while (last > first &&
           (line[last - 1] == '\r' || line[last - 1] == '\n' || line[last - 1] == ' ')) {
        --last;
    }
    return line.substr(first, last - first);
}

bool RangeAnswerIsRight(const AnswerCheck& check) {
    if (check.status != 206) return false;
    const std::string expected = "bytes " + std::to_string(check.expectedStart) + "-";
    if (check.contentRange.compare(0, expected.size(), expected) != 0) return false;
    const std::size_t slash = check.contentRange.find('/');
    if (slash == std::string::npos) return false;
    // More than was asked for would run into the next record's bytes.
    const std::string last = check.contentRange.substr(expected.size(), slash - expected.size());
    if (last.empty() || last.size() > 18 ||
        last.find_first_not_of("0123456789") != std::string::npos ||
        std::stoll(last) > check.expectedEnd || std::stoll(last) < check.expectedStart) {
        return false;
    }
    // A body longer than its Content-Range would put its surplus past the
    // range: over the next record's first byte, or past the end of the file.
    const long long range_length = std::stoll(last) - check.expectedStart + 1;
    if (!check.contentLength.empty() &&
        (check.contentLength.size() > 18 ||
         check.contentLength.find_first_not_of("0123456789") != std::string::npos ||
         std::stoll(check.contentLength) > range_length)) {
        return false;
    }
    const std::string total = check.contentRange.substr(slash + 1);
    return total == "*" || total == std::to_string(check.totalLength);
}

bool WholeAnswerIsRight(const AnswerCheck& check) {
    if (check.status != 200) return false;
    return check.contentLength.empty() || check.contentLength == std::to_string(check.totalLength);
}

// libcurl header callback: judges each answer at the blank line that ends its
// header, before its body. Returning less than the line ends the transfer.
std::size_t CheckAnswer(char* data, std::size_t size, std::size_t count, void* userdata) {
    auto& check = *static_cast<AnswerCheck*>(userdata);
    const std::size_t n = size * count;
    const std::string line(data, n);
    if (line.rfind("HTTP/", 0) == 0) {
        const std::size_t space = line.find(' ');
        check.status = space == std::string::npos ? 0 : std::atoi(line.c_str() + space + 1);
        check.hasLocation = false;
        check.contentRange.clear();
        check.contentLength.clear();
        check.retryAfter = 0;
        return n;
    }
    if (line == "\r\n" || line == "\n") {
        if (check.status / 100 == 1) return n;                       // informational
        if (check.status / 100 == 3 && check.hasLocation) return n;  // followed
        if (check.wholeBody ? WholeAnswerIsRight(check) : RangeAnswerIsRight(check)) return n;
        if (!check.wholeBody && check.status == 200) check.rangeIgnored = true;
        return 0;
    }
    if (StartsWithNoCase(line, "Location:")) {
        check.hasLocation = true;
    } else if (StartsWithNoCase(line, "Content-Range:")) {
        check.contentRange = HeaderValueOf(line);
    } else if (StartsWithNoCase(line, "Content-Length:")) {
        check.contentLength = HeaderValueOf(line);
    } else if (StartsWithNoCase(line, "Retry-After:") &&
               (check.status == 429 || check.status == 503)) {
        check.retryAfter = std::max(0, std::atoi(HeaderValueOf(line).c_str()));
    }
    return n;
}

// libcurl progress callback: a cleared `downloading` aborts the transfer.
int AbortWhenStopped(void* downloading, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return IsStillDownloading(*static_cast<bool*>(downloading)) ? 0 : 1;
}

void SetCommonTransferOptions(CURL* curl, AnswerCheck& check, bool& downloading) {
    // Large reads mean few writes, and few turns at the file.
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kTransferBufferSize);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CheckAnswer);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &check);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, AbortWhenStopped);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &downloading);
    // A redirect loop must end the transfer, not keep the worker forever.
    net::LimitRedirects(curl);
}

void NoteRetryAfter(std::atomic<int>& longest, int seconds) {
    int seen = longest.load();
    while (seconds > seen && !longest.compare_exchange_weak(seen, seconds)) {
    }
}

// Sleeps `duration`, waking early when the download is stopped.
void SleepWhileDownloading(bool& downloading, Clock::duration duration) {
    const auto until = Clock::now() + duration;
    while (Clock::now() < until && IsStillDownloading(downloading)) {
        std::this_thread::sleep_for(std::min<Clock::duration>(20ms, until - Clock::now()));
    }
}

// Where the whole body goes when the server ignores Range.
struct InOrderSink {
    std::vector<DownloadUserData_t>* queue;
    FILE* file;
    long long offset = 0;    // offset of the next body byte
    long long filePos = -1;  // position of the stream, -1 when unknown
    std::size_t record = 0;  // the record holding `offset`
};

}  // namespace

long long HttpDownloader::WriteFileCallBack(void* ptr, int size, int nmemb, void* userdata) {
    auto& record = *static_cast<DownloadUserData_t*>(userdata);
    std::atomic_ref<long long> cur_pos(record.curPos);
    const long long n = static_cast<long long>(size * nmemb);
    const long long start = cur_pos.load(std::memory_order_relaxed);
    long long wanted = n;
    long long advance = n;
    std::size_t written = 0;
    {
        std::lock_guard<std::mutex> turn(WriteTurnFor(record.progress));
        if (start + n <= record.endPos) {
            written = std::fwrite(ptr, static_cast<std::size_t>(size),
                                  static_cast<std::size_t>(nmemb), record.file) *
                      static_cast<std::size_t>(size);
        } else {
            // The rest of the chunk lies beyond the record and is dropped. The
            // bytes go up to endPos inclusive, counted from where the stream is:
            // once the byte at endPos is written (the stream is then past it and
            // curPos stays at endPos), a later chunk writes nothing.
            const long long at = std::ftell(record.file);
            wanted = record.endPos - (at >= start ? at : start) + 1;
            advance = record.endPos - start;
            if (wanted > 0) {
                written = std::fwrite(ptr, 1, static_cast<std::size_t>(wanted), record.file);
            }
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
        if (record.endPos > LoadCurPos(record)) return false;
    }
    return true;
}

int HttpDownloader::StartDownload() {
    std::atomic_ref<int>(downloadTrunkIdx).store(0);
    runState->stopRequested.store(false);
    if (destFilePath.empty()) return -1;
    const long long length = GetContentLengthFromURL(currentUrl);
    if (length < 0) return static_cast<int>(length);

    // The queue is kept for the same remote file only: same length and same
    // validators, with its bytes still in the ".tmp" file.
    const bool same_file = totalSize == length && runState->queued == runState->probed;
    if (same_file &&
        (IsTaskQueueAllFinished() || RunState::TemporaryFileHasLength(*this, length))) {
        RunState::RelinkQueue(*this);
    } else {
        RunState::BuildQueue(*this, length);
        if (threadCount > static_cast<int>(downloadQueue.size())) {
            threadCount = static_cast<int>(downloadQueue.size());
        }
        WriteDownloadQueueToFile();
    }
    if (!IsTaskQueueAllFinished() && !RunState::PrepareTemporaryFile(*this, length)) return -1;

    std::atomic_ref<bool>(downloading).store(true);
    // Checked after the store: a Stop() from now on clears `downloading` itself.
    if (runState->stopRequested.load()) std::atomic_ref<bool>(downloading).store(false);
    std::fill(std::begin(workerSlots), std::end(workerSlots), nullptr);

    {
        std::lock_guard<std::mutex> lock(runState->keeperMutex);
        runState->keeperStop = false;
    }
    std::thread keeper;
    if (!IsTaskQueueAllFinished()) {
        try {
            keeper = std::thread(RunState::KeepQueueSaved, std::ref(*this));
        } catch (const std::system_error&) {
            // The queue is still saved when the passes end.
        }
    }

    int passes_without_progress = 0;
    for (int round = 0;
         round < maxRounds && IsStillDownloading(downloading) && !IsTaskQueueAllFinished();
         ++round) {
        const long long before = RunState::BytesDone(*this);
        runState->retryAfterSeconds.store(0);
        RunState::RunPass(*this);
        if (!IsStillDownloading(downloading) || IsTaskQueueAllFinished()) break;

        const auto retry_after = std::min<Clock::duration>(
            std::chrono::seconds(runState->retryAfterSeconds.load()), kMaxBackoff);
        Clock::duration pause = retry_after;
        if (RunState::BytesDone(*this) > before) {
            passes_without_progress = 0;
        } else if (++passes_without_progress >= kMaxPassesWithoutProgress) {
            std::atomic_ref<bool>(downloading).store(false);
            break;
        } else {
            const auto backoff = std::min<Clock::duration>(
                kFirstBackoff * (1 << (passes_without_progress - 1)), kMaxBackoff);
            pause = std::max(pause, backoff);
        }
        SleepWhileDownloading(downloading, pause);
        if (!IsStillDownloading(downloading)) break;
    }

    if (keeper.joinable()) {
        {
            std::lock_guard<std::mutex> lock(runState->keeperMutex);
            runState->keeperStop = true;
        }
        runState->keeperWake.notify_all();
        keeper.join();
    }
    if (IsTaskQueueAllFinished()) {
        RunState::Finish(*this);
    } else {
        WriteDownloadQueueToFile();
    }
    return 0;
}

void* HttpDownloader::RVThreadDownLoadLoop(void* info) {
    auto* loop = static_cast<ThreadDownLoadLoopInfo*>(info);
    if (loop->curl == nullptr || !loop->downloader->IsDownloading()) return nullptr;
    HttpDownloader& downloader = *loop->downloader;
    RunState& state = *downloader.runState;
    if (state.rangeIgnored.load()) {
        if (!state.wholeBodyClaimed.exchange(true))
            RunState::FetchWholeBody(downloader, loop->curl);
        return nullptr;
    }
    std::atomic_ref<int> next(downloader.downloadTrunkIdx);
    const int records = static_cast<int>(downloader.downloadQueue.size());
    while (IsStillDownloading(downloader.downloading) && !state.rangeIgnored.load()) {
        const int index = next.fetch_add(1);
        if (index >= records) break;
        DownloadUserData_t& record = downloader.downloadQueue[static_cast<std::size_t>(index)];
        if (record.endPos <= LoadCurPos(record)) continue;
        RunState::FetchRange(downloader, loop->curl, record);
    }
    return nullptr;
}

long long HttpDownloader::GetLocalFileSize(std::wstring const&) { return 0; }

void HttpDownloader::CheckAndModifyEnv() {}

void* WriteProgressThread(void* downloader) {
    if (downloader == nullptr) return nullptr;
    auto& self = *static_cast<HttpDownloader*>(downloader);
    while (self.IsDownloading()) {
        if (!self.IsTaskQueueAllFinished()) self.WriteDownloadQueueToFile();
        const auto until = Clock::now() + kQueueSaveInterval;
        while (Clock::now() < until && self.IsDownloading()) std::this_thread::sleep_for(20ms);
    }
    return nullptr;
}

bool HttpDownloader::RunState::TemporaryFileHasLength(HttpDownloader& downloader,
                                                      long long length) {
    struct stat info {};
    return stat(net::NarrowPath(downloader.destFilePath).c_str(), &info) == 0 &&
           S_ISREG(info.st_mode) && info.st_size == length;
}

bool HttpDownloader::RunState::PrepareTemporaryFile(HttpDownloader& downloader, long long length) {
    const std::string path = net::NarrowPath(downloader.destFilePath);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = fstat(fd, &info) == 0 && (info.st_size == length || ftruncate(fd, length) == 0);
    if (ok) {
        // Reserve the space now, so that a full disk ends the download here
        // and not halfway; file systems without the call stay sparse.
        const int error = posix_fallocate(fd, 0, length);
        ok = error == 0 || error == EOPNOTSUPP || error == EINVAL;
    }
    return close(fd) == 0 && ok;
}

void HttpDownloader::RunState::BuildQueue(HttpDownloader& downloader, long long length) {
    downloader.totalSize = length;
    std::atomic_ref<long long>(downloader.downloadedSize).store(0);
    downloader.downloadQueue.clear();
    for (long long s = downloader.rangeStart; s < downloader.rangeEnd;) {
        const long long e = std::min(s + downloader.partialLen, downloader.rangeEnd);
        downloader.downloadQueue.push_back({s, e, downloader.rangeStart, nullptr,
                                            &downloader.downloadedSize, downloader.pauseEvent,
                                            downloader.progressCallBack});
        s = e;
    }
    RunState& state = *downloader.runState;
    state.queued = state.probed;
    state.rangeIgnored.store(false);
}

void HttpDownloader::RunState::RelinkQueue(HttpDownloader& downloader) {
    for (DownloadUserData_t& record : downloader.downloadQueue) {
        record.file = nullptr;
        record.progress = &downloader.downloadedSize;
        record.pauseEvent = downloader.pauseEvent;
        record.progressCallBack = downloader.progressCallBack;
    }
}

long long HttpDownloader::RunState::BytesDone(HttpDownloader& downloader) {
    long long done = 0;
    for (DownloadUserData_t& record : downloader.downloadQueue) done += LoadCurPos(record);
    return done;
}

void HttpDownloader::RunState::RunPass(HttpDownloader& downloader) {
    RunState& state = *downloader.runState;
    std::atomic_ref<int>(downloader.downloadTrunkIdx).store(0);
    // Only a pass that starts with Range known to be ignored fetches the whole
    // body. A worker that starts after another has found that out mid-pass must
    // not fetch it beside the range transfers still running: both would write
    // and count the same records.
    state.wholeBodyClaimed.store(!state.rangeIgnored.load());
    const int workers = std::clamp(downloader.threadCount, 1, kMaxWorkers);
    std::vector<std::unique_ptr<ThreadDownLoadLoopInfo>> infos;
    for (int t = 0; t < workers; ++t) {
        downloader.curlHandles[t] = downloader.CurlDowonloadInit();
        infos.push_back(std::unique_ptr<ThreadDownLoadLoopInfo>(
            new ThreadDownLoadLoopInfo{downloader.curlHandles[t], &downloader}));
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < workers; ++t) {
        try {
            threads.emplace_back(RVThreadDownLoadLoop, infos[static_cast<std::size_t>(t)].get());
        } catch (const std::system_error&) {
            // Fewer threads: the others take this worker's records.
        }
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < workers; ++t) {
        if (downloader.curlHandles[t] != nullptr) curl_easy_cleanup(downloader.curlHandles[t]);
        infos[static_cast<std::size_t>(t)].reset();
        downloader.curlHandles[t] = nullptr;
    }
}

bool HttpDownloader::RunState::FetchRange(HttpDownloader& downloader, CURL* curl,
                                          DownloadUserData_t& record) {
    const long long start = LoadCurPos(record);
    File file = OpenForWriting(downloader.destFilePath);
    if (!file || fseeko(file.get(), start, SEEK_SET) != 0) return false;
    record.file = file.get();

    AnswerCheck check;
    check.expectedStart = start;
    check.expectedEnd = record.endPos - 1;
    check.totalLength = downloader.totalSize;
    // Up to the byte before endPos: the byte at endPos is the next record's.
    const std::string range = std::to_string(start) + "-" + std::to_string(record.endPos - 1);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteFileCallBack);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &record);
    curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
    SetCommonTransferOptions(curl, check, downloader.downloading);
    const CURLcode result = curl_easy_perform(curl);
    record.file = nullptr;

    RunState& state = *downloader.runState;
    if (check.rangeIgnored) state.rangeIgnored.store(true);
    if (check.retryAfter > 0) NoteRetryAfter(state.retryAfterSeconds, check.retryAfter);
    return result == CURLE_OK && record.endPos <= LoadCurPos(record);
}

void HttpDownloader::RunState::FetchWholeBody(HttpDownloader& downloader, CURL* curl) {
    File file = OpenForWriting(downloader.destFilePath);
    if (!file) return;
    InOrderSink sink{&downloader.downloadQueue, file.get()};
    AnswerCheck check;
    check.wholeBody = true;
    check.totalLength = downloader.totalSize;
    curl_easy_setopt(curl, CURLOPT_RANGE, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteInOrder);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    SetCommonTransferOptions(curl, check, downloader.downloading);
    curl_easy_perform(curl);
    RunState& state = *downloader.runState;
    if (check.retryAfter > 0) NoteRetryAfter(state.retryAfterSeconds, check.retryAfter);
}

// Writes a body that starts at offset 0 into the records that still need its
// bytes, skipping what they already hold.
std::size_t HttpDownloader::RunState::WriteInOrder(char* data, std::size_t size, std::size_t count,
                                                   void* userdata) {
    auto& sink = *static_cast<InOrderSink*>(userdata);
    auto& queue = *sink.queue;
    const std::size_t n = size * count;
    std::size_t used = 0;
    while (used < n) {
        while (sink.record < queue.size() && queue[sink.record].endPos <= sink.offset)
            ++sink.record;
        if (sink.record == queue.size()) return used;  // past the end: nothing more to take
        DownloadUserData_t& record = queue[sink.record];
        const long long cur = LoadCurPos(record);
        const long long piece_end =
            std::min(sink.offset + static_cast<long long>(n - used), record.endPos);
        if (sink.offset < cur) {
            const long long skip = std::min(cur, piece_end) - sink.offset;
            used += static_cast<std::size_t>(skip);
            sink.offset += skip;
            continue;
        }
        if (sink.offset > cur) return used;  // a gap would follow: never write out of place
        if (sink.filePos != sink.offset && fseeko(sink.file, sink.offset, SEEK_SET) != 0) {
            return used;
        }
        const auto length = static_cast<std::size_t>(piece_end - sink.offset);
        const std::size_t written = std::fwrite(data + used, 1, length, sink.file);
        std::atomic_ref<long long>(record.curPos)
            .store(cur + static_cast<long long>(written), std::memory_order_release);
        std::atomic_ref<long long>(record.progress[0]).fetch_add(static_cast<long long>(written));
        ReportProgress(record);
        sink.offset += static_cast<long long>(written);
        sink.filePos = sink.offset;
        used += written;
        if (written < length) return used;
    }
    return n;
}

void HttpDownloader::RunState::KeepQueueSaved(HttpDownloader& downloader) {
    RunState& state = *downloader.runState;
    std::unique_lock<std::mutex> lock(state.keeperMutex);
    while (!state.keeperStop) {
        state.keeperWake.wait_for(lock, kQueueSaveInterval);
        if (state.keeperStop) break;
        lock.unlock();
        if (!downloader.IsTaskQueueAllFinished()) downloader.WriteDownloadQueueToFile();
        lock.lock();
    }
}

void HttpDownloader::RunState::Finish(HttpDownloader& downloader) {
    const std::string temporary = net::NarrowPath(downloader.destFilePath);
    const std::wstring final_path = net::WithoutTmpSuffix(downloader.destFilePath);
    // The last record takes the byte at its endPos, which is one past the file's
    // end: a server that sends more than asked for without saying so (a chunked
    // body) would leave it there.
    struct stat info {};
    if (stat(temporary.c_str(), &info) == 0 && info.st_size > downloader.totalSize &&
        truncate(temporary.c_str(), downloader.totalSize) != 0) {
        downloader.WriteDownloadQueueToFile();
        return;
    }
    if (access(temporary.c_str(), F_OK) == 0 && final_path != downloader.destFilePath &&
        std::rename(temporary.c_str(), net::NarrowPath(final_path).c_str()) != 0) {
        // The bytes stay in the ".tmp" file; keep the queue that describes them.
        downloader.WriteDownloadQueueToFile();
        return;
    }
    std::remove((net::NarrowPath(final_path) + ".cfg").c_str());
}

}  // namespace libzq::core
