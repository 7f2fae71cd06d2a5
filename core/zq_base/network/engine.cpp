// The steps of a start: destination, probe, queue, passes, rename.
#include "core/zq_base/network/engine.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "core/zq_base/network/download_run.h"
#include "core/zq_base/network/file_path.h"
#include "core/zq_base/network/shared_fields.h"

namespace libzq::core {

int HttpDownloader::Engine::Start() {
    net::ResetIndex(d_.downloadTrunkIdx);
    stopRequested_.store(false);
    const std::optional<Paths> paths = UsablePaths();
    if (!paths) return -1;
    // A file that changes under the download is discarded and fetched afresh,
    // once per call: a second change leaves the download to a later start.
    for (int attempt = 0;; ++attempt) {
        const long long length = Probe(d_.currentUrl, true);
        if (length < 0) return static_cast<int>(length);
        const Plan plan = PrepareQueue(length, *paths);
        platform::WritableFile file;
        if (plan == Plan::kPasses) {
            if (!platform::CreateAtLength(paths->temporary, length)) return -1;
            file = platform::WritableFile::OpenExisting(paths->temporary);
            if (!file.valid()) return -1;
        }
        net::StoreFlag(d_.downloading, true);
        // Checked after the store: a Stop() from now on clears `downloading` itself.
        if (stopRequested_.load()) net::StoreFlag(d_.downloading, false);
        std::fill(std::begin(d_.workerSlots), std::end(d_.workerSlots), nullptr);
        if (plan == Plan::kNothing) return 0;

        Run::Outcome outcome = Run::Outcome::kComplete;
        if (plan == Plan::kPasses) outcome = Run(*this, std::move(file)).Passes();
        if (outcome == Run::Outcome::kChanged) {
            DiscardDownload(*paths);
            if (attempt == 0) continue;
            return 0;
        }
        if (outcome == Run::Outcome::kGaveUp) net::StoreFlag(d_.downloading, false);
        if (RecordsComplete()) return PutInPlace(*paths) ? 0 : -1;
        d_.WriteDownloadQueueToFile();
        return 0;
    }
}

void HttpDownloader::Engine::Stop() {
    stopRequested_.store(true);
    net::StoreFlag(d_.downloading, false);
    std::lock_guard<std::mutex> lock(mutex_);
    if (run_ != nullptr) run_->Wake();
    stopWake_.notify_all();
}

bool HttpDownloader::Engine::Finished() {
    return RecordsComplete() && (d_.downloadQueue.empty() || inPlace_.load());
}

void HttpDownloader::Engine::Work(CURL* curl) {
    Run* run = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        run = run_;
    }
    // The run outlives the workers of its passes.
    if (run != nullptr) run->Work(curl);
}

long long HttpDownloader::Engine::Probe(const std::string& url, bool stoppable) {
    auto buffer = std::make_unique<HttpHeadBuffer>();
    net::CurlSlist headers = net::MakeHeaderList(d_.additionalHttpHeader);
    const long long length =
        net::ProbeContentLength(url, headers.get(), *buffer, stoppable ? &stopRequested_ : nullptr);
    if (length > 0) {
        d_.rangeStart = 0;
        d_.rangeEnd = length;
        probed_ = net::ValidatorsOfLastAnswer(std::string_view(buffer->data, buffer->dataLen));
    }
    return length;
}

void HttpDownloader::Engine::WaitUnlessStopped(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    stopWake_.wait_for(lock, limit, [this] { return !net::LoadFlag(d_.downloading); });
}

curl_slist* HttpDownloader::Engine::HeaderListFor(const std::string& line) {
    std::lock_guard<std::mutex> lock(headerListsMutex_);
    auto found = std::find_if(headerLists_.begin(), headerLists_.end(),
                              [&](const auto& entry) { return entry.first == line; });
    if (found == headerLists_.end()) {
        headerLists_.emplace_back(line, net::MakeHeaderList(line));
        found = std::prev(headerLists_.end());
    }
    return found->second.get();
}

void HttpDownloader::Engine::AdoptQueue(const net::Validators& version) {
    queued_ = version;
    queueValid_ = true;
    inPlace_.store(false);
    rangeIgnored_.store(false);
}

std::optional<HttpDownloader::Engine::Paths> HttpDownloader::Engine::UsablePaths() const {
    Paths paths;
    paths.temporary = net::NarrowPath(d_.destFilePath);
    paths.destination = net::NarrowPath(net::WithoutTmpSuffix(d_.destFilePath));
    paths.queueFile = paths.destination + ".cfg";
    // A folder cannot take the file: refused before any request, rather than
    // after the last byte, when the rename fails.
    if (paths.temporary.empty() || paths.destination.empty() || paths.destination.back() == '/' ||
        platform::IsFolder(paths.destination) || platform::IsFolder(paths.temporary)) {
        return std::nullopt;
    }
    return paths;
}

HttpDownloader::Engine::Plan HttpDownloader::Engine::PrepareQueue(long long length,
                                                                  const Paths& paths) {
    // A queue counts only for the same version of the file, and only while its
    // bytes are where it says: the whole file at the destination, or its
    // records' bytes in a ".tmp" file of the full length.
    const bool same_version = queueValid_ && d_.totalSize == length && queued_ == probed_;
    if (same_version) {
        const bool complete = RecordsComplete();
        if (complete && inPlace_.load() &&
            platform::RegularFileLength(paths.destination) == length) {
            RelinkQueue();
            return Plan::kNothing;
        }
        if (platform::RegularFileLength(paths.temporary) == length) {
            RelinkQueue();
            return complete ? Plan::kRenameOnly : Plan::kPasses;
        }
    }
    BuildQueue(length);
    if (d_.threadCount > static_cast<int>(d_.downloadQueue.size())) {
        d_.threadCount = static_cast<int>(d_.downloadQueue.size());
    }
    d_.WriteDownloadQueueToFile();
    return Plan::kPasses;
}

void HttpDownloader::Engine::BuildQueue(long long length) {
    d_.totalSize = length;
    net::StoreCount(d_.downloadedSize, 0);
    d_.downloadQueue.clear();
    for (long long s = d_.rangeStart; s < d_.rangeEnd;) {
        // Compared before it is added: a range size near the largest value
        // would overflow the sum.
        const long long e = d_.rangeEnd - s <= d_.partialLen ? d_.rangeEnd : s + d_.partialLen;
        d_.downloadQueue.push_back(
            {s, e, d_.rangeStart, nullptr, &d_.downloadedSize, d_.pauseEvent, d_.progressCallBack});
        s = e;
    }
    queued_ = probed_;
    queueValid_ = true;
    inPlace_.store(false);
    rangeIgnored_.store(false);
}

void HttpDownloader::Engine::RelinkQueue() {
    for (DownloadUserData_t& record : d_.downloadQueue) {
        record.file = nullptr;
        record.progress = &d_.downloadedSize;
        record.pauseEvent = d_.pauseEvent;
        record.progressCallBack = d_.progressCallBack;
    }
}

bool HttpDownloader::Engine::RecordsComplete() {
    return std::all_of(
        d_.downloadQueue.begin(), d_.downloadQueue.end(),
        [](DownloadUserData_t& record) { return record.endPos <= net::LoadCurPos(record); });
}

bool HttpDownloader::Engine::PutInPlace(const Paths& paths) {
    if (paths.temporary != paths.destination &&
        !platform::RenameFile(paths.temporary, paths.destination)) {
        // The bytes stay in the ".tmp" file; keep the queue that describes them.
        d_.WriteDownloadQueueToFile();
        return false;
    }
    inPlace_.store(true);
    platform::RemoveFile(paths.queueFile);
    return true;
}

void HttpDownloader::Engine::DiscardDownload(const Paths& paths) {
    // Fresh records for the old length: nothing downloaded, and a queue that
    // no later start takes for any version.
    BuildQueue(d_.totalSize);
    queueValid_ = false;
    platform::RemoveFile(paths.temporary);
    platform::RemoveFile(paths.queueFile);
}

}  // namespace libzq::core
