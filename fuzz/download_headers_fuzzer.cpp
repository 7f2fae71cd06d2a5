// Header texts as a server or a caller may send them: the entity-tag scan and the range cut.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/zq_base/network/httpdl.h"

using libzq::core::HttpDownloader;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string text = bytes.substr(0, bytes.find('\0'));

    // The documented room: strlen(headerText) + 1, with a guard byte behind it.
    std::vector<char> etag(text.size() + 2, '\x5a');
    if (libzq::core::GetEtag(text.c_str(), etag.data()) == 0 &&
        std::strlen(etag.data()) > text.size()) {
        std::abort();
    }
    if (etag.back() != '\x5a') std::abort();

    HttpDownloader downloader;
    downloader.SetBasicInfo("http://127.0.0.1/f", text, L"/nonexistent/zq_fuzz/f", true);
    if (downloader.GetContentLengthFromHttpHeader(text) < 0) std::abort();
    return 0;
}
