#ifndef ZQ_BASE_CRYPTO_BASE64_RUNS_H
#define ZQ_BASE_CRYPTO_BASE64_RUNS_H

// The Base64 decoder's parts, for the library's own use and its white-box tests;
// nothing here is exported.

#include <cstddef>

namespace libzq::core::base64_runs {

// Decodes blocks of 32 alphabet characters from `p` on, 24 bytes each, while a
// whole block is made of alphabet characters and at least 48 characters are
// `available`; returns the number of characters decoded (a multiple of 32). It
// may write up to 8 bytes past the bytes it decodes, which the decoder's buffer
// always has room for while 48 characters remain.
using RunsFunction = std::size_t (*)(const unsigned char* p, std::size_t available,
                                     unsigned char* out);

// The vector kernel, or null when this CPU (asked once, at run time) or this
// build's target architecture has none.
RunsFunction HardwareRuns();

// The kernel base64decode uses, null for none.
RunsFunction BestRuns();

// The size of the buffer base64decode allocates for a text of `length`
// characters: room for every byte it can decode to, the spare bytes of the
// wide stores after them and the terminating 0.
std::size_t DecodedRoom(std::size_t length);

// Decodes the text [p, end) token by token into `out`, with `runs` (or none) for
// the long runs of alphabet characters; returns the end of the bytes written.
unsigned char* DecodeTokens(const unsigned char* p, const unsigned char* end, unsigned char* out,
                            RunsFunction runs);

}  // namespace libzq::core::base64_runs

#endif  // ZQ_BASE_CRYPTO_BASE64_RUNS_H
