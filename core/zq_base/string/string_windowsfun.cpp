/*
 * Supplies bounded copy, file-open and number-formatting functions that report small status codes,
 * a decimal parser, and text conversion through the C locale or iconv. The GB conversions share
 * one path: PrepareGbConversion allocates an input copy and an output buffer, code_convert fills
 * the output, and on success the buffer passes to the caller. Failed GB conversions leave the
 * caller's pointer unchanged. A_TO_W sets the process-wide locale, which other locale-dependent
 * conversions then see.
 */
#include "core/zq_base/string/string_windowsfun.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/zq_base/string/iconv_handle.h"

namespace {

// Status codes of WriteNumber and the functions ending in _s; the iconv functions return 0 or -1
// instead.
constexpr int kDone = 0;
constexpr int kDoesNotFit = 1;
constexpr int kOpenFailed = 2;
constexpr int kNullArgument = 3;

constexpr std::size_t kMaxFileName = 255;
constexpr long long kMaxInt64 = 9223372036854775807LL;
constexpr char kMaxInt64Text[] = "9223372036854775807";
// sizeof counts the terminator, hence the minus one: 19 digits.
constexpr std::size_t kMaxInt64Digits = sizeof kMaxInt64Text - 1;
// Twice the text's length must fit the int size that code_convert takes.
constexpr std::size_t kMaxGbText = 1073741823;

// The buffers come from malloc and may be released to a caller, so they must be freed with
// std::free, not delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using MallocBuffer = std::unique_ptr<char, FreeDeleter>;

// Digits of `magnitude` in `radix`, preceded by '-' when `negative`, into a
// zero-filled destination of `size` bytes when they fit with a terminator.
int WriteNumber(unsigned long long magnitude, bool negative, char* dest, int size, int radix) {
    if (dest == nullptr) return kNullArgument;
    if (radix < 2 || radix > 36) return kDoesNotFit;
    const auto base = static_cast<unsigned long long>(radix);
    // Counts the first digit and any sign; the loop adds one for each further digit. For -255 in
    // radix 16 this gives 3 ("-ff"), so `size` must be at least 4.
    int length = negative ? 2 : 1;
    for (unsigned long long rest = magnitude; rest >= base; rest /= base) ++length;
    // As `length` is at least 1, this also turns away a zero or negative `size` before the cast
    // below. The destination is untouched on every failure.
    if (length >= size) return kDoesNotFit;

    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::memset(dest, 0, static_cast<std::size_t>(size));
    // Digits come out lowest first, so they are written backwards from the terminator's place. The
    // do-while lets zero produce "0".
    char* digit = dest + length;
    do {
        *--digit = kDigits[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);
    if (negative) *--digit = '-';
    return kDone;
}

// Magnitude of a signed value, exact for the most negative one too.
unsigned long long Magnitude(long long value) {
    // Negating in unsigned arithmetic avoids signed overflow: the lowest 64-bit value gives
    // 9223372036854775808.
    return value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                     : static_cast<unsigned long long>(value);
}

// A malloc copy of `text` and an output buffer of twice its length (at least
// one byte), or false when the text is too long or memory runs out.
bool PrepareGbConversion(char const* text, MallocBuffer& copy, MallocBuffer& output, int& copy_size,
                         int& output_size) {
    if (text == nullptr) return false;
    const std::size_t length = std::strlen(text);
    if (length > kMaxGbText) return false;
    copy.reset(static_cast<char*>(std::malloc(length + 1)));
    // A two-byte GB character takes at most three bytes in UTF-8, so doubling leaves room for
    // growth and for a zero from code_convert's clearing to end the text.
    const std::size_t output_bytes = length == 0 ? 1 : 2 * length;
    output.reset(static_cast<char*>(std::malloc(output_bytes)));
    if (!copy || !output) return false;
    std::memcpy(copy.get(), text, length + 1);
    // The terminator is left out of the count, so iconv never converts it.
    copy_size = static_cast<int>(length);
    output_size = static_cast<int>(output_bytes);
    return true;
}

}  // namespace

int strcpy_s(char* dest, int size, char const* src) {
    if (dest == nullptr || src == nullptr) return kNullArgument;
    const std::size_t length = std::strlen(src);
    // The sign test comes first because a negative size would become huge in the cast. A length
    // equal to `size` is refused too, since the terminator needs a byte: "abc" needs 4.
    if (size <= 0 || length >= static_cast<std::size_t>(size)) return kDoesNotFit;
    std::memcpy(dest, src, length + 1);
    return kDone;
}

int strcat_s(char* dest, int size, char const* src) {
    if (dest == nullptr || src == nullptr) return kNullArgument;
    if (size <= 0) return kDoesNotFit;
    // The search stops at `size`, so a destination without a terminator counts as full and the
    // append is refused.
    const std::size_t dest_length = strnlen(dest, static_cast<std::size_t>(size));
    const std::size_t src_length = std::strlen(src);
    if (dest_length + src_length >= static_cast<std::size_t>(size)) return kDoesNotFit;
    std::memcpy(dest + dest_length, src, src_length + 1);
    return kDone;
}

int memcpy_s(void* dest, int size, void const* src, int count) {
    // Tested before the pointers, so an oversized count reports kDoesNotFit even with a NULL
    // pointer. A zero count still requires both pointers.
    if (count > size) return kDoesNotFit;
    if (dest == nullptr || src == nullptr) return kNullArgument;
    if (count < 0) return kDoesNotFit;
    if (count > 0) std::memcpy(dest, src, static_cast<std::size_t>(count));
    return kDone;
}

int fopen_s(FILE** stream, char const* name, char const* mode) {
    if (stream == nullptr || name == nullptr || mode == nullptr) return kNullArgument;
    // Looks at no more than 256 bytes of the name, however long it is.
    if (strnlen(name, kMaxFileName + 1) > kMaxFileName) {
        *stream = nullptr;
        return kDoesNotFit;
    }
    *stream = std::fopen(name, mode);
    return *stream == nullptr ? kOpenFailed : kDone;
}

int _i64toa_s(long long value, char* dest, int size, int radix) {
    // A negative value is written as '-' and its magnitude in every radix: -1 in radix 16 is "-1",
    // not a run of f's.
    return WriteNumber(Magnitude(value), value < 0, dest, size, radix);
}

int _itoa_s(int value, char* dest, int size, int radix) {
    return WriteNumber(Magnitude(value), value < 0, dest, size, radix);
}

long long _atoi64(char const* text) {
    if (text == nullptr) return 3;
    const std::size_t length = strnlen(text, kMaxInt64Digits + 1);
    // Twenty or more characters saturate before their content is looked at, leading zeros
    // included.
    if (length > kMaxInt64Digits) return kMaxInt64;
    // With equal lengths, text order of digits is numeric order, so strcmp finds values above the
    // maximum. The sum below therefore cannot overflow.
    if (length == kMaxInt64Digits && std::strcmp(text, kMaxInt64Text) > 0) return kMaxInt64;
    long long value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        // One character outside 0-9 makes the whole result 0, signs and spaces included: "-5" and
        // "12a" both give 0.
        if (*p < '0' || *p > '9') return 0;
        value = value * 10 + (*p - '0');
    }
    return value;
}

std::wstring A_TO_W(char const* text) {
    if (text == nullptr) return std::wstring();
    // Takes the character encoding from the environment; the setting stays in force after the
    // return.
    std::setlocale(LC_CTYPE, "");
    const std::size_t length = std::strlen(text);
    std::wstring buffer(length + 1, L'\0');
    std::mbstowcs(buffer.data(), text, length);
    // Building from c_str() cuts at the first NUL, dropping the unused tail that multibyte
    // characters leave.
    return std::wstring(buffer.c_str());
}

int code_convert(char* from, char* to, char* in, int in_size, char* out, int out_size) {
    if (from == nullptr || to == nullptr || in == nullptr || out == nullptr) return -1;
    if (in_size < 0 || out_size < 0) return -1;
    // iconv_open takes the target set first, the reverse of this function's parameter order.
    libzq::core::IconvHandle converter(to, from);
    if (!converter.valid()) return -1;
    std::memset(out, 0, static_cast<std::size_t>(out_size));
    char* in_cursor = in;
    char* out_cursor = out;
    std::size_t in_left = static_cast<std::size_t>(in_size);
    std::size_t out_left = static_cast<std::size_t>(out_size);
    // iconv advances the cursors and counts, so it gets local ones. It fails on an invalid or
    // incomplete sequence or a full output, and `out` may then hold a partial result.
    if (iconv(converter.get(), &in_cursor, &in_left, &out_cursor, &out_left) ==
        static_cast<std::size_t>(-1)) {
        return -1;
    }
    return 0;
}

int Utf8ToAnsi(char const* text, char*& out) {
    MallocBuffer copy;
    MallocBuffer output;
    int copy_size = 0;
    int output_size = 0;
    if (!PrepareGbConversion(text, copy, output, copy_size, output_size)) return -1;
    char from[] = "utf-8";
    char to[] = "gb2312";
    if (code_convert(from, to, copy.get(), copy_size, output.get(), output_size) != 0) return -1;
    // The caller now owns the buffer and must release it with std::free.
    out = output.release();
    return 0;
}

int AnsiToUtf8(char const* text, char*& out) {
    MallocBuffer copy;
    MallocBuffer output;
    int copy_size = 0;
    int output_size = 0;
    if (!PrepareGbConversion(text, copy, output, copy_size, output_size)) return -1;
    char to[] = "utf-8";
    // Each wider set is tried only when the narrower one rejects the text;
    // code_convert clears the output first, so nothing of a failed try stays.
    char gb2312[] = "gb2312";
    char gbk[] = "gbk";
    char gb18030[] = "gb18030";
    // Each try starts again from the beginning of the same copy, because code_convert moves only
    // its own cursors.
    for (char* from : {gb2312, gbk, gb18030}) {
        if (code_convert(from, to, copy.get(), copy_size, output.get(), output_size) == 0) {
            out = output.release();
            return 0;
        }
    }
    return -1;
}

bool bittest(unsigned int value, int bit) {
    // Masking to 0-31 keeps the shift defined: bit 33 tests bit 1, and -1 tests bit 31.
    return ((value >> (static_cast<unsigned>(bit) & 31U)) & 1U) != 0;
}
