/*
 * Turns a wide download path into the bytes a file system call takes, and cuts the working suffix
 * off such a path. Neither function keeps state; the queue file's name is built by stripping first
 * and narrowing second.
 */
#include "core/zq_base/network/file_path.h"

namespace libzq::core::net {

std::string NarrowPath(const std::wstring& path) {
    std::string out;
    out.reserve(path.size());
    for (wchar_t wide : path) {
        const auto c = static_cast<char32_t>(wide);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c < 0xE000) {
            // Surrogates are not joined into pairs; each one gives its own '?'.
            out += '?';
        } else if (c < 0x10000) {
            // U+20AC, for example, becomes E2 82 AC: the top four bits, then two groups of six.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x110000) {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += '?';
        }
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
