#include "core/zq_base/string/string_windowsfun.h"

#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "core/zq_base/support/iconv_handle.h"
#include "core/zq_base/support/malloc_buffer.h"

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
constexpr std::size_t kMaxInt64Digits = sizeof kMaxInt64Text - 1;
// The longest text the GB conversions take.
constexpr std::size_t kMaxGbText = 1073741823;
// Output bytes per input byte in the worst case: GBK's single byte 80 is the
// three-byte euro sign in UTF-8 (and a two-byte GB18030 code may take four),
// while a GB2312 text is never longer than its UTF-8 source.
constexpr std::size_t kUtf8PerGbByte = 3;
constexpr std::size_t kGb2312PerUtf8Byte = 1;
// code_convert counts in int, and the room leaves a byte for the NUL: a text
// whose longest conversion would not fit is refused rather than tried.
constexpr std::size_t kMaxRoom = static_cast<std::size_t>(INT_MAX) - 1;

using MallocBuffer = libzq::support::MallocBuffer<char>;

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

// A malloc copy of a text and an output buffer with room for its longest
// conversion, plus one byte past that room, set to NUL, which the conversion
// never reaches: every result ends inside its buffer.
struct GbConversion {
    MallocBuffer copy;
    MallocBuffer output;
    int copy_size = 0;
    int room = 0;
};

// False when the text is NULL or too long, or memory runs out.
bool PrepareGbConversion(char const* text, std::size_t out_per_in_byte, GbConversion& conversion) {
    if (text == nullptr) return false;
    const std::size_t length = std::strlen(text);
    if (length > std::min(kMaxGbText, kMaxRoom / out_per_in_byte)) return false;
    const std::size_t room = out_per_in_byte * length;
    conversion.copy.reset(static_cast<char*>(std::malloc(length + 1)));
    conversion.output.reset(static_cast<char*>(std::malloc(room + 1)));
    if (!conversion.copy || !conversion.output) return false;
    std::memcpy(conversion.copy.get(), text, length + 1);
    conversion.output.get()[room] = '\0';
    conversion.copy_size = static_cast<int>(length);
    conversion.room = static_cast<int>(room);
    return true;
}

// One try of the conversion from `from` to `to`, over the room only.
bool ConvertGb(char* from, char* to, GbConversion& conversion) {
    return code_convert(from, to, conversion.copy.get(), conversion.copy_size,
                        conversion.output.get(), conversion.room) == 0;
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
    libzq::support::IconvHandle converter(to, from);
    if (!converter.valid()) return -1;
    std::memset(out, 0, static_cast<std::size_t>(out_size));
    char* in_cursor = in;
    char* out_cursor = out;
    std::size_t in_left = static_cast<std::size_t>(in_size);
    std::size_t out_left = static_cast<std::size_t>(out_size);
    if (iconv(converter.get(), &in_cursor, &in_left, &out_cursor, &out_left) ==
        static_cast<std::size_t>(-1)) {
        return -1;
    }
    return 0;
}

int Utf8ToAnsi(char const* text, char*& out) {
    GbConversion conversion;
    if (!PrepareGbConversion(text, kGb2312PerUtf8Byte, conversion)) return -1;
    char from[] = "utf-8";
    char to[] = "gb2312";
    if (!ConvertGb(from, to, conversion)) return -1;
    out = conversion.output.release();
    return 0;
}

int AnsiToUtf8(char const* text, char*& out) {
    GbConversion conversion;
    // Room for the largest growth of all three sets, so that no try fails for
    // room and only a set that cannot read the text passes it on to the next.
    if (!PrepareGbConversion(text, kUtf8PerGbByte, conversion)) return -1;
    char to[] = "utf-8";
    // code_convert clears the output first, so nothing of a failed try stays.
    char gb2312[] = "gb2312";
    char gbk[] = "gbk";
    char gb18030[] = "gb18030";
    for (char* from : {gb2312, gbk, gb18030}) {
        if (ConvertGb(from, to, conversion)) {
            out = conversion.output.release();
            return 0;
        }
    }
    return -1;
}

bool bittest(unsigned int value, int bit) {
    // Masking to 0-31 keeps the shift defined: bit 33 tests bit 1, and -1 tests bit 31.
    return ((value >> (static_cast<unsigned>(bit) & 31U)) & 1U) != 0;
}
