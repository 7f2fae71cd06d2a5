// The downloader object: members, settings, the destination rules, and the
// download members, which hand over to the engine.
#include "core/zq_base/network/httpdl.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "core/zq_base/network/engine.h"
#include "core/zq_base/network/shared_fields.h"
#include "core/zq_base/string/string_converter.h"
#include "core/zq_base/support/malloc_buffer.h"

namespace libzq::core {
namespace {

using namespace std::chrono_literals;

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
    const support::MallocBuffer<wchar_t> owned(wide);
    if (wide == nullptr) return {};
    return std::wstring(wide);
}

}  // namespace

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
      engine(std::make_unique<Engine>(*this)) {}

// Defined here, where run_state.h is included, because unique_ptr needs the complete RunState to
// delete it.
HttpDownloader::~HttpDownloader() = default;

void HttpDownloader::SetThreadCount(int count) {
    threadCount = std::clamp(count, 1, net::kMaxWorkers);
}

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

bool HttpDownloader::IsDownloading() { return net::LoadFlag(downloading); }

bool HttpDownloader::IsSupportBreakpointDownlaod() { return supportBreakpointDownload; }

long long HttpDownloader::GetDownloadedSize() { return net::LoadCount(downloadedSize) + 1; }

std::string& HttpDownloader::GetCurrentUrl() { return currentUrl; }

std::string& HttpDownloader::GetAddtionHttpHeader() { return additionalHttpHeader; }

std::wstring& HttpDownloader::GetDestFilePath() { return destFilePath; }

// Hands out the live queue, not a copy. ReadDownloadQueueFromFile may replace its contents, after
// which references to the old records no longer hold.
std::vector<DownloadUserData_t>& HttpDownloader::GetDownloadQueue() { return downloadQueue; }

int& HttpDownloader::GetDownloadTrunkIdx() { return downloadTrunkIdx; }

void*& HttpDownloader::GetPauseEvent() { return pauseEvent; }

void HttpDownloader::Stop() { engine->Stop(); }

void HttpDownloader::Resume() {}

int HttpDownloader::StartDownload() { return engine->Start(); }

long long HttpDownloader::WriteFileCallBack(void* ptr, int size, int nmemb, void* userdata) {
    auto& record = *static_cast<DownloadUserData_t*>(userdata);
    const long long n = static_cast<long long>(size) * nmemb;
    const long long start = record.curPos;
    long long wanted = n;
    long long advance = n;
    std::size_t written = 0;
    if (start + n <= record.endPos) {
        written = std::fwrite(ptr, static_cast<std::size_t>(size), static_cast<std::size_t>(nmemb),
                              record.file) *
                  static_cast<std::size_t>(size);
    } else {
        // The rest of the chunk lies beyond the record and is dropped. The
        // bytes go up to endPos inclusive, counted from where the stream is:
        // once the byte at endPos is written (the stream is then past it and
        // curPos stays at endPos), a later chunk writes nothing.
        const long long at = std::ftell(record.file);
        wanted = record.endPos - (at >= start ? at : start) + 1;
        advance = record.endPos - start;
        if (wanted > 0)
            written = std::fwrite(ptr, 1, static_cast<std::size_t>(wanted), record.file);
    }
    const auto taken = static_cast<long long>(written);
    // Bytes the stream did not take stay to be fetched again: advance by what
    // it took, and end the transfer by returning less than the chunk.
    const bool whole = wanted <= 0 || taken == wanted;
    record.curPos = start + (whole ? advance : std::min(taken, advance));
    net::AddToCount(record.progress[0], taken);
    if (record.progressCallBack != nullptr) {
        record.progressCallBack(net::LoadCount(record.progress[0]), record.progress[1]);
    }
    return whole ? n : taken;
}

bool HttpDownloader::IsTaskQueueAllFinished() { return engine->Finished(); }

void* HttpDownloader::RVThreadDownLoadLoop(void* info) {
    auto* loop = static_cast<ThreadDownLoadLoopInfo*>(info);
    if (loop->curl == nullptr || !loop->downloader->IsDownloading()) return nullptr;
    loop->downloader->engine->Work(loop->curl);
    return nullptr;
}

long long HttpDownloader::GetLocalFileSize(std::wstring const&) { return 0; }

void HttpDownloader::CheckAndModifyEnv() {}

void* WriteProgressThread(void* downloader) {
    if (downloader == nullptr) return nullptr;
    auto& self = *static_cast<HttpDownloader*>(downloader);
    while (self.IsDownloading()) {
        if (!self.IsTaskQueueAllFinished()) self.WriteDownloadQueueToFile();
        self.engine->WaitUnlessStopped(1000ms);
    }
    return nullptr;
}

}  // namespace libzq::core
