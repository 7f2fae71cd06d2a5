#ifndef ZQ_BASE_MEDIA_MEDIA_RULES_H
#define ZQ_BASE_MEDIA_MEDIA_RULES_H

// The text and number rules of the media functions, kept apart so that they
// can be checked without media files.

#include <cstdint>
#include <optional>
#include <string>

namespace libzq::core::media_rules {

// The text after the last backslash of `path`; without one, after its last
// '/'; with neither, the whole path. Backslashes are looked for first.
std::string FileNameOfPath(const std::string& path);

// `name` cut before its last '.'; a name without '.' stays whole.
std::string CutBeforeLastDot(const std::string& name);

// Seconds in single precision, truncated toward zero, times 1000. A value
// that is not a finite number, negative or too large gives 0.
std::uint64_t WholeSecondsAsMilliseconds(float seconds);

// `name` less its last `count` characters (code points of UTF-8); nullopt when
// it has fewer than `count`, an empty text when it has exactly `count`.
std::optional<std::string> CutLastCharacters(const std::string& name, std::size_t count);

// True when ".m4r", ".M4r", ".m4R" or ".M4R" occurs anywhere in `path`.
bool ContainsRingtoneExtension(const std::string& path);

// The leading decimal number of `text`, after any white space and with an
// optional '+' ("inf" and "nan" read as such), in single precision; 0 when the
// text starts with none or with one outside single precision's range.
// Independent of the locale.
float LeadingFloat(const std::string& text);

// True for the codecs whose frames become artwork.
bool IsFrameImageCodec(std::uint32_t code);

// A malloc'ed copy of `text` with its NUL; NULL when malloc fails.
char* CopyText(const std::string& text);

}  // namespace libzq::core::media_rules

#endif  // ZQ_BASE_MEDIA_MEDIA_RULES_H
