#ifndef ZQ_BASE_NETWORK_DOWNLOAD_H
#define ZQ_BASE_NETWORK_DOWNLOAD_H

#include "core/zq_base/export.h"

namespace libzq::core {

// Drives an HttpDownloader through an opaque handle. The handle is the
// object's address; every function but CreateDownlaoder, ReleaseDownloader and
// SimpleDownload requires a live handle (the facade cannot check it).
class ZQ_EXPORT ZQDownloader {
public:
    // A new downloader with its initial settings; never null. Release it with
    // ReleaseDownloader().
    static void* CreateDownlaoder();
    // Null turns progress reports off. Always 0.
    static int RegisterProgressCallBack(void* handle, void (*callback)(long long, long long));
    // Workers per pass, clamped into 1..100.
    static void SetDownlaodThreadMaxCount(void* handle, int count);
    // Range size in bytes; a value of 0 or less is ignored.
    static void SetDownloadPartialLen(void* handle, long long length);
    // Runs the download (HttpDownloader::StartDownload): 0 when its passes
    // have ended, -1 or -2 when the length probe failed.
    static int Start(void* handle);
    // Stops a running Start() promptly, with its queue kept for the next
    // Start(); safe from another thread. Always 0.
    static int Pause(void* handle);
    // No effect; a paused download resumes through Start(). Always 0.
    static int Resume(void* handle);
    // Destroys the downloader; a null handle is ignored.
    static void ReleaseDownloader(void* handle);
    // Sets the URL and the destination file `path` (the download goes to
    // `path` + ".tmp" first) and clears the extra header line. Both texts
    // must be non-null and NUL-terminated.
    static void SetBasicInfo(void* handle, char const* url, wchar_t const* path);
    // No effect; always 0.
    static int SimpleDownload(char const* url, char* buffer, wchar_t* path);
};

}  // namespace libzq::core

// libcurl-style write callback that appends size * nmemb bytes to the FILE*
// `stream`. Returns size * nmemb whatever the stream took.
ZQ_EXPORT long long SimpleWriteFileCallBack(void* data, int size, int nmemb, void* stream);

#endif  // ZQ_BASE_NETWORK_DOWNLOAD_H
