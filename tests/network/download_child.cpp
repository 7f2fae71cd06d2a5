// A download in a process of its own, for tests that kill it halfway:
// download_child URL DEST WORKERS RANGE_SIZE
#include <cstdlib>
#include <string>

#include "core/zq_base/network/httpdl.h"

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    const std::string dest = argv[2];
    libzq::core::HttpDownloader downloader;
    downloader.SetBasicInfo(argv[1], "", std::wstring(dest.begin(), dest.end()), true);
    downloader.SetThreadCount(std::atoi(argv[3]));
    downloader.SetPartialLen(std::atoll(argv[4]));
    downloader.ReadDownloadQueueFromFile();
    if (downloader.StartDownload() != 0) return 1;
    return downloader.IsTaskQueueAllFinished() ? 0 : 1;
}
