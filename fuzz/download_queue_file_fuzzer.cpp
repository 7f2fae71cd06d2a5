// Arbitrary bytes as a download's queue file: a damaged or foreign file must change nothing,
// and one that is taken must describe a queue inside the file's length.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/zq_base/network/httpdl.h"
#include "scratch_file.h"

using libzq::core::HttpDownloader;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string base = "/tmp/zq_fuzz_queue_" + std::to_string(getpid());
    static const std::wstring destination(base.begin(), base.end());
    if (!WriteScratchFile(base + ".cfg", data, size)) return 0;

    HttpDownloader downloader;
    downloader.SetBasicInfo("http://127.0.0.1:9/file.bin", "", destination, true);
    const long long before = downloader.GetDownloadedSize();
    if (!downloader.ReadDownloadQueueFromFile()) std::abort();
    if (downloader.GetDownloadQueue().empty() && downloader.GetDownloadedSize() != before) {
        std::abort();
    }
    for (const auto& record : downloader.GetDownloadQueue()) {
        if (record.curPos < 0 || record.curPos > record.endPos + 1) std::abort();
    }
    downloader.IsTaskQueueAllFinished();
    unlink((base + ".cfg").c_str());
    return 0;
}
