// The downloader object: members, settings and the destination rules.
#include "core/zq_base/network/httpdl.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>

#include "core/zq_base/network/run_state.h"
#include "core/zq_base/string/string_converter.h"

namespace libzq::core {
namespace {

constexpr int kMaxWorkers = 100;

// The match is exact and case-sensitive, so a mixed-case ".Ipsw" passes neither test in
// NamesFirmwareFile.
bool EndsWith(const std::wstring& text, const wchar_t* tail) {
    const std::wstring suffix(tail);
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A folder path of six or more characters ending in ".ipsw" or ".IPSW" names
// a firmware file, not a folder: such a call records no destination.
bool NamesFirmwareFile(const std::wstring& path) {
    // ".ipsw" alone has five characters, so the minimum of six demands at least one before the
    // extension.
    return path.size() >= 6 && (EndsWith(path, L".ipsw") || EndsWith(path, L".IPSW"));
}

// The file name taken from a URL, as wide text.
std::wstring WidenFileName(const std::string& name) {
    ZQStringConverter converter;
    converter = name.c_str();
    wchar_t* wide = nullptr;
    converter.AnsiToUnicode(wide);
    // A null result becomes an empty name. Otherwise the buffer belongs to this function, which
    // copies it before freeing it.
    if (wide == nullptr) return {};
    std::wstring result(wide);
    std::free(wide);
    return result;
}

}  // namespace

// The default partialLen is 10 MiB (10 * 1024 * 1024).
HttpDownloader::HttpDownloader()
    : threadCount(32),
      maxRounds(2147483647),
      workerSlots{},
      curlHandles{},
      rangeStart(0),
      rangeEnd(0),
      downloadedSize(0),
      totalSize(0),
      progressCallBack(nullptr),
      downloading(false),
      partialLen(10485760),
      supportBreakpointDownload(true),
      pauseEvent(nullptr),
      downloadTrunkIdx(0),
      runState(std::make_unique<RunState>()) {}

// Defined here, where run_state.h is included, because unique_ptr needs the complete RunState to
// delete it.
HttpDownloader::~HttpDownloader() = default;

// Out-of-range counts are clamped, not refused: 0 becomes 1 and 500 becomes 100.
void HttpDownloader::SetThreadCount(int count) { threadCount = std::clamp(count, 1, kMaxWorkers); }

void HttpDownloader::SetPartialLen(long long length) {
    // Zero or a negative length is ignored and the former value stays.
    if (length > 0) partialLen = length;
}

void HttpDownloader::SetSupportBreakpointDownload(bool support) {
    supportBreakpointDownload = support;
}

void HttpDownloader::RegisterProgressCallBack(DownloadProgressCallBack callback) {
    progressCallBack = callback;
}

bool HttpDownloader::SetBasicInfo(std::string const& url, std::string const& header,
                                  std::wstring const& path, bool isFilePath) {
    currentUrl = url;
    if (isFilePath) {
        // The suffix marks the working file. "fw.bin" is held as "fw.bin.tmp", while its queue
        // file, named after stripping, is "fw.bin.cfg".
        destFilePath = path + L".tmp";
        additionalHttpHeader = header;
        return true;
    }
    if (NamesFirmwareFile(path)) return true;
    const std::size_t slash = url.rfind('/');
    // Without a slash there is no file name to take, so destFilePath keeps its value; while that
    // is empty, the queue file is neither read nor written.
    if (slash == std::string::npos) return true;
    const std::wstring name = WidenFileName(url.substr(slash + 1));
    const bool ends_in_separator = !path.empty() && (path.back() == L'/' || path.back() == L'\\');
    // Folder "/data/fw" and a URL ending in "/b.bin" give "/data/fw/b.bin.tmp"; a folder that
    // already ends in either kind of slash gets no second one.
    destFilePath = path + (ends_in_separator ? L"" : L"/") + name + L".tmp";
    return true;
}

int HttpDownloader::GetThreadCount() { return threadCount; }

long long HttpDownloader::GetPartialLen() { return partialLen; }

// The member is a plain bool, so any access that may overlap another thread's write has to go
// through atomic_ref, as here and in Stop.
bool HttpDownloader::IsDownloading() { return std::atomic_ref<bool>(downloading).load(); }

bool HttpDownloader::IsSupportBreakpointDownlaod() { return supportBreakpointDownload; }

long long HttpDownloader::GetDownloadedSize() {
    return std::atomic_ref<long long>(downloadedSize).load() + 1;
}

std::string& HttpDownloader::GetCurrentUrl() { return currentUrl; }

std::string& HttpDownloader::GetAddtionHttpHeader() { return additionalHttpHeader; }

std::wstring& HttpDownloader::GetDestFilePath() { return destFilePath; }

// Hands out the live queue, not a copy. ReadDownloadQueueFromFile may replace its contents, after
// which references to the old records no longer hold.
std::vector<DownloadUserData_t>& HttpDownloader::GetDownloadQueue() { return downloadQueue; }

int& HttpDownloader::GetDownloadTrunkIdx() { return downloadTrunkIdx; }

void*& HttpDownloader::GetPauseEvent() { return pauseEvent; }

void HttpDownloader::Stop() {
    // Raised before downloading is cleared, so a thread that sees the cleared flag also sees the
    // request. Stop only sets these flags and returns without waiting for any worker.
    runState->stopRequested.store(true);
    std::atomic_ref<bool>(downloading).store(false);
}

void HttpDownloader::Resume() {}

}  // namespace libzq::core
