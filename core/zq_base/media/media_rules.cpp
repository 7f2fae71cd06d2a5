#include "core/zq_base/media/media_rules.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/zq_base/platform/media_asset.h"

namespace libzq::core::media_rules {

std::string FileNameOfPath(const std::string& path) {
    std::string::size_type separator = path.rfind('\\');
    if (separator == std::string::npos) separator = path.rfind('/');
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string CutBeforeLastDot(const std::string& name) {
    std::string::size_type dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::uint64_t WholeSecondsAsMilliseconds(float seconds) {
    // 2^54 seconds is far beyond any medium, and keeps the product in range.
    if (!std::isfinite(seconds) || seconds < 0.0f || seconds >= 18014398509481984.0f) return 0;
    return static_cast<std::uint64_t>(seconds) * 1000;
}

bool IsFrameImageCodec(std::uint32_t code) {
    using platform::FourCharCode;
    for (std::uint32_t listed :
         {FourCharCode("SVQ1"), FourCharCode("SVQ3"), FourCharCode("avc1"), FourCharCode("h263"),
          FourCharCode("hvc1"), FourCharCode("mp1v"), FourCharCode("mp2v"), FourCharCode("mp4v")}) {
        if (code == listed) return true;
    }
    return false;
}

char* CopyText(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

}  // namespace libzq::core::media_rules
