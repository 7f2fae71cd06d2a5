#ifndef ZQ_BASE_STRING_STRING_WINDOWSFUN_H
#define ZQ_BASE_STRING_STRING_WINDOWSFUN_H

#include <cstdio>
#include <string>

#include "core/zq_base/export.h"

// Global routines with the names and argument order of the Windows run-time
// library's bounded string and number functions, and GB conversions through
// iconv. Sizes are the byte count of the whole destination, terminator
// included. The bounded routines report through these result codes:
//   0  done
//   1  does not fit (destination too small, or a file name of 256 characters
//      or more); the destination is left untouched
//   2  the file cannot be opened (fopen_s)
//   3  a required pointer is NULL
// None of them keeps state; all but A_TO_W may run on any thread at once.

// Copies `src` with its terminator when strlen(src) < size. A size of 0 or
// less never fits.
ZQ_EXPORT int strcpy_s(char* dest, int size, char const* src);

// Appends `src` to the text in `dest` when strlen(dest) + strlen(src) < size.
// NULL pointers are refused before either text is read.
ZQ_EXPORT int strcat_s(char* dest, int size, char const* src);

// Copies `count` bytes. The size test comes first: count > size gives 1 even
// with NULL pointers; then NULL pointers give 3. A negative count copies
// nothing and gives 1. A count of 0 copies nothing and gives 0.
ZQ_EXPORT int memcpy_s(void* dest, int size, void const* src, int count);

// Opens `name` with fopen(name, mode) into *stream. A name of 256 characters
// or more gives 1 and a NULL stream without trying; a failed open gives 2 and
// a NULL stream, with errno as fopen left it. NULL arguments give 3. The
// caller closes the stream with fclose.
ZQ_EXPORT int fopen_s(FILE** stream, char const* name, char const* mode);

// Writes `value` in `radix` (2 to 36), digits 0-9 then lowercase a-z, no
// prefix and no leading zeros, and zero-fills the rest of the `size` bytes.
// The digits need one byte more than their count. A negative value is written
// as '-' followed by the digits of its magnitude (one byte more again). A
// radix outside 2 to 36 gives 1 with the destination untouched.
ZQ_EXPORT int _i64toa_s(long long value, char* dest, int size, int radix);

// As _i64toa_s, for an int value.
ZQ_EXPORT int _itoa_s(int value, char* dest, int size, int radix);

// The value of a text made only of decimal digits (leading zeros allowed).
// Any other byte, a sign or a blank included, gives 0, as does an empty text;
// NULL gives 3. Texts of more than 19 bytes, and 19-byte texts that compare
// greater than "9223372036854775807", give 9223372036854775807.
ZQ_EXPORT long long _atoi64(char const* text);

// The multibyte text converted to wide characters in the environment's
// locale: sets the process's LC_CTYPE from the environment (setlocale with
// "") on every call with a text, which other threads converting at the same
// time must allow for. The result ends at the first invalid sequence. NULL
// gives an empty string and leaves the locale alone.
ZQ_EXPORT std::wstring A_TO_W(char const* text);

// Converts `in_size` bytes from the character set `from` to `to` (names as
// iconv knows them) in one iconv call into `out`, first zero-filled over its
// `out_size` bytes. Returns 0, or -1 when a character set is unknown (`out`
// untouched), on an invalid or incomplete sequence, a character the target
// lacks or too little room (what was converted before stays in `out`).
// NULL pointers and negative counts give -1 with nothing written. An output
// that fills all `out_size` bytes has no NUL after it: keep a byte out of the
// size for one.
ZQ_EXPORT int code_convert(char* from, char* to, char* in, int in_size, char* out, int out_size);

// UTF-8 to GB2312. On 0, `out` receives a new NUL-terminated text from
// malloc that the caller releases with free; on -1 (NULL text, a character
// GB2312 lacks, invalid UTF-8, a text over 1073741823 bytes, no memory) `out`
// is left as it was.
ZQ_EXPORT int Utf8ToAnsi(char const* text, char*& out);

// GB2312, else GBK, else GB18030, to UTF-8: the first of the three that reads
// the whole text wins. The output has room for the largest growth (UTF-8 may
// be three times as long: GBK's byte 80 is the euro sign) and a NUL, so every
// result is terminated and no set is passed over for want of room. Ownership
// and failures as for Utf8ToAnsi, but the longest text taken is 715827882
// bytes, for whose UTF-8 form the room still fits an int count.
ZQ_EXPORT int AnsiToUtf8(char const* text, char*& out);

// True when the bit of `value` numbered by the low five bits of `bit` is set
// (32 tests bit 0, -1 tests bit 31).
ZQ_EXPORT bool bittest(unsigned int value, int bit);

#endif  // ZQ_BASE_STRING_STRING_WINDOWSFUN_H
