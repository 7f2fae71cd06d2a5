#ifndef ZQ_BASE_STRING_UTF8_KERNELS_H
#define ZQ_BASE_STRING_UTF8_KERNELS_H

// The UTF-8 codec's vector kernels, for the codec's own use and its white-box
// tests; nothing here is exported. Each takes only well-formed text, a whole
// chunk at a time, and leaves the rest to the codec's portable paths.

#include <cstddef>

namespace libzq::core::utf8_kernels {

// Both run kernels start at `p` with no sequence pending and walk chunks made
// of whole well-formed sequences, each such chunk read with a few bytes past
// it; they stop at the first chunk holding anything else (a malformed or
// unsupported sequence, or one the kernel does not take) or when the bytes
// left are too few for one. They return where they stopped: `p` itself when
// they took nothing, always the start of a sequence.

// Decodes one- to three-byte sequences into `out`, advanced over the
// characters written; writes nothing at or past `out_end`.
using DecodeRunsFunction = const unsigned char* (*)(const unsigned char* p,
                                                    const unsigned char* end, wchar_t*& out,
                                                    const wchar_t* out_end);

// Takes one- to four-byte sequences and adds the number of characters they
// decode to to `count`.
using CountRunsFunction = const unsigned char* (*)(const unsigned char* p, const unsigned char* end,
                                                   std::size_t& count);

// Adds to `bytes` the number of bytes the encoder writes for the first
// characters of `chars`, in whole groups; returns how many it measured.
using EncodedSizeFunction = std::size_t (*)(const wchar_t* chars, std::size_t count,
                                            std::size_t& bytes);

// Encodes the first characters of `chars`, all below U+10000, in whole groups,
// `out` advanced past their bytes; returns how many it encoded. It may store
// up to 16 bytes past them.
using EncodeBmpFunction = std::size_t (*)(const wchar_t* chars, std::size_t count,
                                          unsigned char*& out);

struct Kernels {
    DecodeRunsFunction decode_runs = nullptr;
    CountRunsFunction count_runs = nullptr;
    EncodedSizeFunction encoded_size = nullptr;
    EncodeBmpFunction encode_bmp = nullptr;
};

// The kernels this CPU can run (asked once, at run time); null members where
// the CPU or this build's target architecture has none.
Kernels HardwareKernels();

}  // namespace libzq::core::utf8_kernels

#endif  // ZQ_BASE_STRING_UTF8_KERNELS_H
