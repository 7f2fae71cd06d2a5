// Arbitrary file bytes read as video and as audio: no crash, no leak, no hang past the
// media layer's deadline (libFuzzer's -timeout catches one).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/zq_base/media/media.h"
#include "scratch_file.h"

using libzq::core::MediaTag;
using libzq::core::ZQMedia;

namespace {

void ReadAs(int (*fill)(MediaTag*, char*), std::string path) {
    auto* tag = static_cast<MediaTag*>(std::malloc(sizeof(MediaTag)));
    if (tag == nullptr) return;
    fill(tag, path.data());
    ZQMedia::free_media_tag(tag);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/zq_fuzz_media_" + std::to_string(getpid()) + ".bin";
    if (!WriteScratchFile(path, data, size)) return 0;
    ReadAs(ZQMedia::video_media_info, path);
    ReadAs(ZQMedia::auido_media_info, path);
    unlink(path.c_str());
    return 0;
}
