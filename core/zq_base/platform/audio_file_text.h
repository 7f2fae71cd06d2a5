#ifndef ZQ_BASE_PLATFORM_AUDIO_FILE_TEXT_H
#define ZQ_BASE_PLATFORM_AUDIO_FILE_TEXT_H

// Tag texts in 8-bit character sets, turned into UTF-8: ID3v1 tags, RIFF INFO
// chunks and ID3v2 frames that declare Latin-1 all hold bytes of some 8-bit
// set, Latin-1 by their rules and often GBK in Chinese files.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace libzq::platform::tag_text {

// True when `bytes` are well-formed UTF-8: shortest forms, no surrogates,
// nothing above U+10FFFF.
bool IsUtf8(std::string_view bytes);

// Each byte as the character of that number.
std::string Latin1ToUtf8(std::string_view bytes);

// `bytes` decoded as GB18030; nullopt when they are none.
std::optional<std::string> Gb18030ToUtf8(std::string_view bytes);

// True when the 8-bit texts of one tag are Chinese text in GBK or GB18030
// rather than Latin-1. Decided for the tag as a whole and conservatively, as
// European names can look like GBK pairs ("Größe" is one): every byte of 0x80
// or above belongs to a pair of bytes 0xA1-0xFE or to a well-formed GB18030
// four-byte sequence; some text holds two such pairs in a row; and every
// character they give is a CJK ideograph, CJK punctuation or a full-width form.
bool ReadsAsChinese(const std::vector<std::string>& texts);

// The 8-bit texts of one tag in UTF-8: decoded as GB18030 when they read as
// Chinese, else as Latin-1.
std::vector<std::string> EightBitTextsToUtf8(const std::vector<std::string>& texts);

}  // namespace libzq::platform::tag_text

#endif  // ZQ_BASE_PLATFORM_AUDIO_FILE_TEXT_H
