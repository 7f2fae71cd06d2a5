#include "core/zq_base/media/media_rules.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/zq_base/platform/media_asset.h"
#include "core/zq_base/support/utf8.h"

namespace libzq::core::media_rules {

// One backslash anywhere rules out '/': "dir\a/b.mp3" gives "a/b.mp3". A path ending in its
// separator gives an empty name.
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
    // Truncation precedes the product, so 12.9 gives 12000. The range check must come first, since
    // converting an out-of-range float to an integer is undefined.
    return static_cast<std::uint64_t>(seconds) * 1000;
}

std::optional<std::string> CutLastCharacters(const std::string& name, std::size_t count) {
    std::size_t end = name.size();
    for (std::size_t cut = 0; cut < count; ++cut) {
        if (end == 0) return std::nullopt;
        // Step back over continuation bytes to the start of the character.
        do {
            --end;
        } while (end > 0 && support::IsUtf8Continuation(static_cast<unsigned char>(name[end])));
    }
    return name.substr(0, end);
}

bool ContainsRingtoneExtension(const std::string& path) {
    // Adding to i, not subtracting from size(), avoids unsigned wrap-around on paths shorter than
    // four bytes.
    for (std::size_t i = 0; i + 4 <= path.size(); ++i) {
        if (path[i] == '.' && (path[i + 1] == 'm' || path[i + 1] == 'M') && path[i + 2] == '4' &&
            (path[i + 3] == 'r' || path[i + 3] == 'R')) {
            return true;
        }
    }
    return false;
}

float LeadingFloat(const std::string& text) {
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    while (begin < end && (*begin == ' ' || (*begin >= '\t' && *begin <= '\r'))) ++begin;
    // from_chars accepts neither leading white space nor '+', so both are skipped by hand; "+12.5
    // s" gives 12.5.
    if (begin < end && *begin == '+') ++begin;
    float value = 0.0f;
    auto result = std::from_chars(begin, end, value, std::chars_format::general);
    if (result.ec != std::errc()) return 0.0f;
    return value;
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
