#ifndef ZQ_BASE_LOGGER_SCOPE_TEXT_H
#define ZQ_BASE_LOGGER_SCOPE_TEXT_H

// The scope tracer's own texts, apart from the clock so that every elapsed-time
// form can be checked exactly.

#include <cstddef>
#include <cstdint>

namespace libzq::core::scope_text {

// Size of the tracer's name, text and message buffers, terminator included.
inline constexpr std::size_t kTextSize = 260;

// Copies `source` (NULL: empty) into `out`, cut to kTextSize - 1 bytes.
void CopyCut(char (&out)[kTextSize], char const* source);

// " ::<< <name> in. >>", cut to kTextSize - 1 bytes.
void FormatEntered(char const* name, char (&out)[kTextSize]);

// " ::<< <name> out and tick ... >>" for `elapsed_ms`: "N ms" below one second,
// "N s N ms" below one minute, "N min N s N ms" from then on; cut likewise.
void FormatLeft(char const* name, std::uint64_t elapsed_ms, char (&out)[kTextSize]);

}  // namespace libzq::core::scope_text

#endif  // ZQ_BASE_LOGGER_SCOPE_TEXT_H
