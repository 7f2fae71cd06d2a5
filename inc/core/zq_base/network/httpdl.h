#ifndef ZQ_BASE_NETWORK_HTTPDL_H
#define ZQ_BASE_NETWORK_HTTPDL_H

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/zq_base/export.h"

// libcurl's easy handle, without including libcurl's headers.
typedef void CURL;

namespace libzq::core {

class HttpDownloader;

// The host's progress callback: bytes written so far, total length. Called on
// the thread that performs the transfer.
using DownloadProgressCallBack = void (*)(long long, long long);

// One byte range of the download queue. A record is complete when
// endPos <= curPos. Neighbouring records share their boundary offset: the
// endPos of one is the first offset of the next. WriteFileCallBack() accepts
// the bytes curPos through endPos inclusive; the downloader's own transfers
// fetch curPos through endPos - 1, since the byte at endPos is the next
// record's (and the last record's endPos is the file's length).
struct DownloadUserData_t {
    long long curPos;      // next offset still to be written; only grows
    long long endPos;      // the next record's first offset; the file's length for the last
    long long baseOffset;  // range start when the record was built (0)
    FILE* file;            // WriteFileCallBack()'s stream; null in the downloader's own records
    long long* progress;   // the downloader's byte counter; progress[1] is its total length
    void* pauseEvent;      // copy of the downloader's pause handle (unused)
    DownloadProgressCallBack progressCallBack;  // null: no progress reports
};

// The argument of one worker for one download pass.
struct ThreadDownLoadLoopInfo {
    CURL* curl;                  // the worker's transfer handle; null when it could not be made
    HttpDownloader* downloader;  // the downloader that runs the pass
};

// The response text of a length probe, as received (every header block of a
// redirect chain, one after the other). At most kCapacity bytes are kept.
struct HttpHeadBuffer {
    static constexpr std::size_t kCapacity = 102400;
    char data[kCapacity];
    std::size_t dataLen;  // bytes of data filled so far
};

// Queue-keeping routine: while `downloader` is downloading, saves its
// unfinished queue about once a second (a Stop() ends the wait at once).
// Returns null (0) at once for a null argument, and once downloading is false.
ZQ_EXPORT void* WriteProgressThread(void* downloader);

// The download of one URL into one file, in byte ranges fetched by worker
// threads. An object is used by one host thread at a time; Stop() is the one
// member that may be called from another thread while StartDownload() runs.
class ZQ_EXPORT HttpDownloader {
public:
    HttpDownloader();
    ~HttpDownloader();
    HttpDownloader(const HttpDownloader&) = delete;
    HttpDownloader& operator=(const HttpDownloader&) = delete;

    // Workers per download pass. A value below 1 becomes 1 and one above 100
    // becomes 100.
    void SetThreadCount(int count);
    // Size of each range record in bytes. A value of 0 or less is ignored:
    // the previous size stays.
    void SetPartialLen(long long length);
    void SetSupportBreakpointDownload(bool support);
    // Null turns progress reports off. The records take their copy of the
    // pointer at the next start.
    void RegisterProgressCallBack(DownloadProgressCallBack callback);

    // Records the URL and the destination; always returns true.
    // isFilePath true: the destination is `path` + ".tmp" and `header` becomes
    // the extra request header line (an empty one sends none).
    // isFilePath false: `path` is a folder and the file name is the URL's text
    // after its last slash, as written (no percent-decoding); the destination
    // is folder + "/" (unless it already ends in '/' or '\\') + name + ".tmp".
    // `header` is ignored. The destination stays as it was for a URL without a
    // slash or a path of six or more characters ending in ".ipsw" or ".IPSW".
    bool SetBasicInfo(std::string const& url, std::string const& header, std::wstring const& path,
                      bool isFilePath);

    int GetThreadCount();
    long long GetPartialLen();
    bool IsDownloading();
    bool IsSupportBreakpointDownlaod();
    // The byte counter plus one (1 on a new object).
    long long GetDownloadedSize();

    // The members themselves; a caller that changes them while a download
    // runs must serialise that itself.
    std::string& GetCurrentUrl();
    std::string& GetAddtionHttpHeader();
    std::wstring& GetDestFilePath();
    std::vector<DownloadUserData_t>& GetDownloadQueue();
    int& GetDownloadTrunkIdx();
    void*& GetPauseEvent();

    // Ends a running StartDownload() at once (within about a second): the
    // transfers are aborted, the queue is saved and StartDownload() returns 0;
    // a later StartDownload() resumes. A start still probing the length ends
    // its probe too, and returns -1 with nothing changed. Safe to call from
    // any thread.
    void Stop();
    // No effect: a stopped download resumes through StartDownload().
    void Resume();

    // A new transfer handle with the URL, the write callback, redirects, the
    // low-speed abort (under 1 byte/s for 5 s), the User-Agent, certificate
    // verification and the extra header line set; null when one of the first
    // four options fails (a message goes to standard output). It asks for the
    // identity encoding (Accept-Encoding: identity), not for every encoding
    // libcurl decodes: a byte range of an encoded body is no range of the
    // file. Release it with CurlDowonloadFree() or curl_easy_cleanup(), before
    // the downloader: the header list it uses belongs to the downloader.
    CURL* CurlDowonloadInit();
    void CurlDowonloadFree(void* handle);
    // HEAD request for the length of `url`: the length (> 0) of a final 200
    // answer, which also sets the range to 0..length; -1 on any other answer
    // or error; -2 when five performs in a row timed out. The range changes
    // only on success. The probe that StartDownload() runs also ends, with -1,
    // when Stop() is called (a progress function on its handle, besides the
    // options of the probe).
    long long GetContentLengthFromURL(std::string const& url);
    // Cuts a "\r\nRange:bytes=A-B" line out of the stored extra header (the
    // positions are found in `header`), then returns rangeEnd - rangeStart
    // when positive, else resets the range to 0..0 and returns 0. A line whose
    // first digits are not followed by '-' returns 0 and changes nothing.
    long long GetContentLengthFromHttpHeader(std::string const& header);

    // Probes the length, keeps or rebuilds the range queue and runs download
    // passes, and ends with the destination holding exactly the remote file's
    // bytes, or with IsTaskQueueAllFinished() false (or -1), the ".tmp" and
    // ".cfg" files kept for a later start, and no file at the destination.
    //
    // Destination: `path` without ".tmp". A destination that is empty, ends in
    // '/' or names a folder is refused (-1) before any request.
    // Queue: kept for the same version of the file (same length and
    // validators) only while its bytes are where it says; a complete queue
    // counts only with a ".tmp" file of the full length (or once this
    // downloader has put the file in place), otherwise it is built afresh.
    // Bytes go into the ".tmp" file, created at the full length, each at its
    // own offset. A transfer gathers what it receives and writes it 128 KiB at
    // a time, and whatever it holds after half a second and when it ends
    // (Stop() included); records, the byte counter, progress reports (one per
    // write) and the queue file count only written bytes.
    // Each transfer asks for a record's missing bytes
    // (Range: curPos-(endPos - 1)) with If-Range (the probe's ETag when it is
    // strong, else its Last-Modified). Only an unencoded 206 whose
    // Content-Range starts where asked is taken, and only the bytes it covers
    // that were asked for; surplus bytes end that transfer. A server that
    // answers a range with the whole file (200) gets one whole-body transfer
    // per pass, taken only at exactly the probed length.
    // A changed file: an answer whose ETag or Last-Modified (when both it and
    // the probe carry one), Content-Range total or 200 Content-Length differs
    // from the probe ends the pass and discards the records and the ".tmp";
    // StartDownload() then starts over by itself, probing afresh, at most once
    // per call (a second change returns 0, incomplete).
    // Giving up: a pass ends early once as many transfers in a row as it has
    // workers (its first one, after a busy answer) fetched nothing; after six
    // passes in a row that fetched nothing the passes end, with the queue
    // saved and IsDownloading() false. A transfer that gets under 1 byte/s
    // for 5 s is aborted, and passes that fetch nothing wait 0.25 s, doubling
    // up to 2 s, before the next: a server that refuses, resets or stalls
    // every transfer is given up within about 45 s, whatever the number of
    // records. A 429 or 503 answer's Retry-After (seconds or an HTTP date) is
    // honoured up to 60 s before the next pass, which then sends one request
    // first and the others only once that one's answer has been taken.
    // Finish: once every record is complete the ".tmp" file is renamed to the
    // destination and the queue file removed; a rename that fails keeps both
    // and returns -1.
    //
    // 0 when the passes have ended (IsTaskQueueAllFinished() tells whether the
    // download is complete; an unfinished queue is saved to the queue file);
    // -1 or -2 from a failed (or stopped) probe, with nothing changed; -1 when
    // the destination is refused, the ".tmp" file cannot be made at its
    // length, or the rename fails.
    int StartDownload();
    // libcurl write callback for hosts that drive transfer handles themselves;
    // `userdata` is the record. Writes the chunk at the stream's position,
    // clipped to curPos..endPos inclusive, advances the record and the byte
    // counter by what the stream took, and reports progress once per chunk.
    // Returns the chunk length, or less when the stream did not take every
    // byte (libcurl then ends the transfer). The downloader's own transfers
    // write through a callback of their own (see StartDownload()).
    static long long WriteFileCallBack(void* ptr, int size, int nmemb, void* userdata);
    // True when every record is complete and the file stands at the
    // destination, also for an empty queue. False while the bytes are only
    // in the ".tmp" file (a download still running, or a failed rename).
    bool IsTaskQueueAllFinished();
    // Worker routine of a pass; `info` is a ThreadDownLoadLoopInfo*. Returns
    // null (0) at once for a null handle, a downloader that is not
    // downloading, or one whose StartDownload() is not running.
    static void* RVThreadDownLoadLoop(void* info);
    // Saves the URL (without user name and password), length, validators and
    // records to the queue file (destination without ".tmp", plus ".cfg"),
    // through a temporary name and a rename. Always returns true.
    bool WriteDownloadQueueToFile();
    // Loads a queue file written for the current URL and destination into the
    // queue, the total and the byte counter, so that the next StartDownload()
    // resumes (IsTaskQueueAllFinished() stays false until a start has put the
    // file in place). A missing, damaged or foreign file changes nothing.
    // Always returns true.
    bool ReadDownloadQueueFromFile();
    // 0 for every path.
    long long GetLocalFileSize(std::wstring const& path);
    // No effect.
    void CheckAndModifyEnv();

private:
    class Engine;  // the download behind the object
    friend void* WriteProgressThread(void* downloader);

    int threadCount;
    int maxRounds;
    void* workerSlots[100];
    CURL* curlHandles[100];
    long long rangeStart;
    long long rangeEnd;
    long long downloadedSize;
    long long totalSize;  // must follow downloadedSize: see DownloadUserData_t::progress
    DownloadProgressCallBack progressCallBack;
    bool downloading;
    long long partialLen;
    bool supportBreakpointDownload;
    std::string currentUrl;
    std::string additionalHttpHeader;
    std::wstring destFilePath;
    void* pauseEvent;
    std::vector<DownloadUserData_t> downloadQueue;
    int downloadTrunkIdx;

    std::unique_ptr<Engine> engine;
};

// libcurl write callback of the length probe: appends the chunk to the
// HttpHeadBuffer `userdata` as far as it has room; returns size * nmemb.
ZQ_EXPORT unsigned long callback_get_head(void* ptr, unsigned long size, unsigned long nmemb,
                                          void* userdata);

// The value between double quotes after the first "\r\nETag" of
// `headerText`, copied NUL-terminated into `etag` (room for
// strlen(headerText) + 1); 0, or -1 with `etag` untouched.
ZQ_EXPORT int GetEtag(char const* headerText, char* etag);

}  // namespace libzq::core

#endif  // ZQ_BASE_NETWORK_HTTPDL_H
