// The handle facade over HttpDownloader, and a plain stream write callback.
#include "core/zq_base/network/download.h"

#include <cstdio>
#include <string>

#include "core/zq_base/network/httpdl.h"

namespace libzq::core {
namespace {

// The cast is unchecked: `handle` must come from CreateDownlaoder and not have been released yet.
HttpDownloader* Downloader(void* handle) { return static_cast<HttpDownloader*>(handle); }

}  // namespace

// The caller owns the result and gives it back through ReleaseDownloader.
void* ZQDownloader::CreateDownlaoder() { return new HttpDownloader(); }

int ZQDownloader::RegisterProgressCallBack(void* handle, void (*callback)(long long, long long)) {
    Downloader(handle)->RegisterProgressCallBack(callback);
    return 0;
}

void ZQDownloader::SetDownlaodThreadMaxCount(void* handle, int count) {
    Downloader(handle)->SetThreadCount(count);
}

void ZQDownloader::SetDownloadPartialLen(void* handle, long long length) {
    Downloader(handle)->SetPartialLen(length);
}

// Blocks until the download finishes, stops or gives up, since StartDownload joins its workers
// before returning. A Pause meant to interrupt it must therefore come from another thread.
int ZQDownloader::Start(void* handle) { return Downloader(handle)->StartDownload(); }

int ZQDownloader::Pause(void* handle) {
    Downloader(handle)->Stop();
    return 0;
}

int ZQDownloader::Resume(void* handle) {
    Downloader(handle)->Resume();
    return 0;
}

// Must not run while Start is still working on this handle, as its threads use the object.
void ZQDownloader::ReleaseDownloader(void* handle) { delete Downloader(handle); }

void ZQDownloader::SetBasicInfo(void* handle, char const* url, wchar_t const* path) {
    // Neither `url` nor `path` may be null, because both are read as terminated strings here.
    const std::string url_text(url);
    const std::string no_header;
    const std::wstring path_text(path);
    Downloader(handle)->SetBasicInfo(url_text, no_header, path_text, true);
}

int ZQDownloader::SimpleDownload(char const*, char*, wchar_t*) { return 0; }

}  // namespace libzq::core

long long SimpleWriteFileCallBack(void* data, int size, int nmemb, void* stream) {
    std::fwrite(data, static_cast<std::size_t>(size), static_cast<std::size_t>(nmemb),
                static_cast<FILE*>(stream));
    // Widening before the multiplication keeps the product from overflowing int.
    return static_cast<long long>(size) * nmemb;
}
