// probe URL, get URL FILE [WORKERS]: the downloader as a host drives it.
#include <cstdio>

#include "commands.h"
#include "core/zq_base/network/httpdl.h"

int RunProbe(const Args& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: zq_demo probe URL\n");
        return 2;
    }
    libzq::core::HttpDownloader downloader;
    const long long length = downloader.GetContentLengthFromURL(args[0]);
    std::printf("%lld\n", length);
    return length > 0 ? 0 : 1;
}

int RunGet(const Args&) { return NotAvailable("get"); }
