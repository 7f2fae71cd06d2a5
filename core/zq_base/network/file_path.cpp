#include "core/zq_base/network/file_path.h"

#include "core/zq_base/support/utf8.h"

namespace libzq::core::net {

std::string NarrowPath(const std::wstring& path) {
    std::string out;
    out.reserve(path.size());
    for (wchar_t wide : path) {
        if (!support::AppendUtf8(static_cast<char32_t>(wide), &out)) out += '?';
    }
    return out;
}

std::wstring WithoutTmpSuffix(const std::wstring& path) {
    static const std::wstring kSuffix = L".tmp";
    // The length test must come first: size() is unsigned, so a shorter path would wrap the
    // subtraction and make compare throw.
    if (path.size() >= kSuffix.size() &&
        path.compare(path.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0) {
        return path.substr(0, path.size() - kSuffix.size());
    }
    return path;
}

}  // namespace libzq::core::net
