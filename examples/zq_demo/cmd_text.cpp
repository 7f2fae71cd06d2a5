/*
 * Shows a text as UTF-8 bytes, wide characters, percent-encoding and GB18030, then converts the
 * GB18030 back and compares it with the start. The exit status is 0 only when this round trip
 * restores the same bytes.
 */
#include <core/zq_base/string/string_helper.h>
#include <core/zq_base/string/string_windowsfun.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands.h"

using libzq::core::ZQStringHelper;

namespace {

std::string HexBytes(const std::string& bytes) {
    std::string out;
    char pair[4];
    for (unsigned char b : bytes) {
        // A space, two digits and the NUL fill pair exactly. The unsigned loop variable keeps 0xC3
        // as "C3" instead of a sign-extended, longer number.
        std::snprintf(pair, sizeof pair, "%s%02X", out.empty() ? "" : " ", b);
        out += pair;
    }
    return out;
}

std::string CodePoints(const std::wstring& text) {
    std::string out;
    char unit[16];
    for (wchar_t c : text) {
        // Pads to four digits, so 'h' gives U+0068; larger values use up to eight, which still
        // fits in unit.
        std::snprintf(unit, sizeof unit, "%sU+%04X", out.empty() ? "" : " ",
                      static_cast<unsigned>(c));
        out += unit;
    }
    return out;
}

// UTF-8 to GB18030 through the library's iconv routine; false when iconv
// refuses the text.
bool ToGb18030(const std::string& utf8, std::string& gb) {
    std::vector<char> in(utf8.begin(), utf8.end());
    in.push_back('\0');
    // GB18030 needs at most twice the bytes of UTF-8 (U+0080 takes four for two).
    std::vector<char> out(2 * utf8.size() + 1);
    char from[] = "utf-8";
    char to[] = "gb18030";
    if (code_convert(from, to, in.data(), static_cast<int>(utf8.size()), out.data(),
                     static_cast<int>(out.size())) != 0) {
        return false;
    }
    // This assignment stops at the first NUL. The vector starts zero-filled and has one byte more
    // than the longest conversion, which leaves a terminator in place.
    gb = out.data();
    return true;
}

}  // namespace

int RunText(const Args& args) {
    // The default mixes one-, two- and three-byte sequences: 13 bytes that make 8 characters.
    const std::string text = args.empty() ? "h\xC3\xA9llo \xE4\xB8\xAD\xE6\x96\x87" : args[0];
    std::printf("%-9s %s\n", "text", text.c_str());
    std::printf("%-9s %s (%zu bytes)\n", "utf-8", HexBytes(text).c_str(), text.size());
    const std::wstring wide = ZQStringHelper::UTF8ToWide(text);
    std::printf("%-9s %s (%zu characters)\n", "wide", CodePoints(wide).c_str(), wide.size());
    std::printf("%-9s %s\n", "percent", ZQStringHelper::UTF8ToUrl(text).c_str());

    std::string gb;
    if (!ToGb18030(text, gb)) {
        std::printf("%-9s (iconv could not convert the text: not valid UTF-8?)\n", "gb18030");
        return 1;
    }
    std::printf("%-9s %s (%zu bytes)\n", "gb18030", HexBytes(gb).c_str(), gb.size());
    char* back = nullptr;
    if (AnsiToUtf8(gb.c_str(), back) != 0) {
        std::printf("%-9s (conversion failed)\n", "back");
        return 1;
    }
    const bool same = text == back;
    std::printf("%-9s %s (%s)\n", "back", back, same ? "same as the text" : "differs");
    // back is released only after the comparison and the print have used it.
    std::free(back);
    return same ? 0 : 1;
}
