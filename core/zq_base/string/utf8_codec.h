#ifndef ZQ_BASE_STRING_UTF8_CODEC_H
#define ZQ_BASE_STRING_UTF8_CODEC_H

#include <cstddef>

// The UTF-8 decoder and encoder of the string converter and helper, with their
// own lenient rules: five- and six-byte forms, overlong forms and surrogate
// values pass, and malformed input is resolved byte by byte (see DecodeUtf8).
// Text that must be well-formed UTF-8 goes through support/utf8.h instead.
namespace libzq::core::utf8 {

// Which code a call runs: the vector kernels this CPU has, or the portable
// paths alone, which CPUs and targets without them take. The results are the
// same; kPortable is for tests of the path this CPU does not take.
enum class Kernels { kBest, kPortable };

// Number of characters DecodeUtf8 gives for these `size` bytes; never more
// than `size`.
std::size_t DecodedUtf8Length(const char* in, std::size_t size, Kernels kernels = Kernels::kBest);

// Decodes `size` bytes (NUL bytes included) into `out`, which has room for
// `room` characters: at least DecodedUtf8Length of the same bytes. Nothing is
// written past the characters decoded. Returns their number.
//
// A stray continuation byte, a lead byte that cuts short a two- or
// three-byte sequence, and a sequence unfinished at the end each give
// U+FFFD; an ASCII byte or a four- to six-byte lead cuts short a pending
// sequence without one; FE and FF are skipped.
std::size_t DecodeUtf8(const char* in, std::size_t size, wchar_t* out, std::size_t room,
                       Kernels kernels = Kernels::kBest);

// DecodeUtf8 into room for `size` characters, which is always enough.
inline std::size_t DecodeUtf8(const char* in, std::size_t size, wchar_t* out) {
    return DecodeUtf8(in, size, out, size);
}

// The decoder table alone, one byte at a time: the characters DecodeUtf8
// gives, without its fast paths, for checking them. `out` has room for
// `size` characters.
std::size_t DecodeUtf8ByTable(const char* in, std::size_t size, wchar_t* out);

// Number of bytes EncodeUtf8 writes for these `count` characters.
std::size_t EncodedUtf8Size(const wchar_t* in, std::size_t count, Kernels kernels = Kernels::kBest);

// Bytes past the encoded text that EncodeUtf8 may overwrite: it stores
// whole words and vectors, for speed.
constexpr std::size_t kEncodeSlack = 16;

// Encodes `count` characters into `out`, which must have room for
// EncodedUtf8Size(in, count) + kEncodeSlack bytes; returns the number of
// bytes of the text (the slack after it holds unspecified bytes).
// Each character is taken as a signed 32-bit value: negative values and
// values up to 0x7F give their low eight bits as one byte, larger values
// one to six bytes.
std::size_t EncodeUtf8(const wchar_t* in, std::size_t count, char* out,
                       Kernels kernels = Kernels::kBest);

}  // namespace libzq::core::utf8

#endif  // ZQ_BASE_STRING_UTF8_CODEC_H
