#include "core/zq_base/crypto/base64.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/zq_base/crypto/base64_runs.h"
#include "core/zq_base/support/byte_order.h"

namespace libzq::core {
namespace {

constexpr char base64_str[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each byte's value in the alphabet, or -1 for every byte outside it.
constexpr std::array<signed char, 256> base64_table = [] {
    std::array<signed char, 256> table{};
    for (auto& entry : table) entry = -1;
    for (int k = 0; k < 64; ++k)
        table[static_cast<unsigned char>(base64_str[k])] = static_cast<signed char>(k);
    return table;
}();

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// ---- Encoding --------------------------------------------------------------

// The two characters of every 12-bit value, so that three input bytes take two
// look-ups instead of four.
constexpr std::array<std::uint16_t, 4096> kCharPairs = [] {
    std::array<std::uint16_t, 4096> pairs{};
    for (int v = 0; v < 4096; ++v) {
        const auto first = static_cast<unsigned char>(base64_str[v >> 6]);
        const auto second = static_cast<unsigned char>(base64_str[v & 63]);
        // The first character at the lower address once the pair is stored.
        pairs[v] = kLittleEndian ? static_cast<std::uint16_t>(first | (second << 8))
                                 : static_cast<std::uint16_t>((first << 8) | second);
    }
    return pairs;
}();

inline void PutPair(char* out, unsigned value12) {
    const std::uint16_t pair = kCharPairs[value12];
    std::memcpy(out, &pair, 2);
}

// Encodes the whole groups of three bytes; returns the number of characters.
std::size_t EncodeWholeGroups(const unsigned char* in, std::size_t groups, char* out) {
    char* const start = out;
    // Two groups at a time from one 8-byte load where the input allows it.
    for (; groups >= 3; groups -= 2, in += 6, out += 8) {
        const std::uint64_t v = support::LoadBigEndian64(in);
        PutPair(out, static_cast<unsigned>(v >> 52));
        PutPair(out + 2, static_cast<unsigned>(v >> 40) & 0xFFF);
        PutPair(out + 4, static_cast<unsigned>(v >> 28) & 0xFFF);
        PutPair(out + 6, static_cast<unsigned>(v >> 16) & 0xFFF);
    }
    for (; groups > 0; --groups, in += 3, out += 4) {
        const unsigned v = (unsigned{in[0]} << 16) | (unsigned{in[1]} << 8) | in[2];
        PutPair(out, v >> 12);
        PutPair(out + 2, v & 0xFFF);
    }
    return static_cast<std::size_t>(out - start);
}

// The last one or two bytes, padded with '='.
void EncodeLastGroup(const unsigned char* in, std::size_t count, char* out) {
    const unsigned b0 = in[0];
    const unsigned b1 = count > 1 ? in[1] : 0;
    out[0] = base64_str[b0 >> 2];
    out[1] = base64_str[((b0 & 3) << 4) | (b1 >> 4)];
    out[2] = count > 1 ? base64_str[(b1 & 15) << 2] : '=';
    out[3] = '=';
}

// ---- Decoding --------------------------------------------------------------

inline bool IsSeparator(unsigned char c) { return c == '\r' || c == '\n' || c == '\t' || c == ' '; }

// Each character's six bits already at their place in a group's 24 bits, with
// bit 24 set for a character outside the alphabet: four look-ups and one test
// decode a group of four ordinary characters.
constexpr std::uint32_t kOutside = 1u << 24;

constexpr std::array<std::uint32_t, 256> PlacedValues(int shift) {
    std::array<std::uint32_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const int e = base64_table[c];
        table[c] = e < 0 ? kOutside : static_cast<std::uint32_t>(e) << shift;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kPlaced0 = PlacedValues(18);
constexpr std::array<std::uint32_t, 256> kPlaced1 = PlacedValues(12);
constexpr std::array<std::uint32_t, 256> kPlaced2 = PlacedValues(6);
constexpr std::array<std::uint32_t, 256> kPlaced3 = PlacedValues(0);

inline std::uint32_t PlacedGroup(const unsigned char* p) {
    return kPlaced0[p[0]] | kPlaced1[p[1]] | kPlaced2[p[2]] | kPlaced3[p[3]];
}

// Writes a group of four alphabet characters as three bytes. The store is four
// bytes wide: the buffer always has room for it, and the spare byte is
// overwritten by the next group or the terminating 0.
inline unsigned char* PutGroup(unsigned char* out, std::uint32_t group) {
    support::StoreBigEndian32(out, group << 8);
    return out + 3;
}

// A group with characters outside the alphabet: a byte is written only when the
// character that ends it is in the alphabet, and a character outside it still
// gives the high bits of the byte it starts, its entry -1 shifted within 8 bits.
unsigned char* PutIrregularGroup(unsigned char* out, const unsigned char* p) {
    const auto e0 = static_cast<unsigned char>(base64_table[p[0]]);
    const auto e1 = static_cast<unsigned char>(base64_table[p[1]]);
    const auto e2 = static_cast<unsigned char>(base64_table[p[2]]);
    const auto e3 = static_cast<unsigned char>(base64_table[p[3]]);
    if (base64_table[p[1]] >= 0) *out++ = static_cast<unsigned char>((e0 << 2) + (e1 >> 4));
    if (base64_table[p[2]] >= 0) *out++ = static_cast<unsigned char>((e1 << 4) + (e2 >> 2));
    if (base64_table[p[3]] >= 0) *out++ = static_cast<unsigned char>((e2 << 6) + e3);
    return out;
}

// Four groups of alphabet characters, 16 characters to 12 bytes, with one test;
// false, with nothing written, when any of the 16 is outside the alphabet.
inline bool PutFourGroups(unsigned char*& out, const unsigned char* p) {
    const std::uint32_t g0 = PlacedGroup(p), g1 = PlacedGroup(p + 4);
    const std::uint32_t g2 = PlacedGroup(p + 8), g3 = PlacedGroup(p + 12);
    if (((g0 | g1 | g2 | g3) & kOutside) != 0) return false;
    support::StoreBigEndian64(out,
                              (std::uint64_t{g0} << 40) | (std::uint64_t{g1} << 16) | (g2 >> 8));
    support::StoreBigEndian32(out + 8, (g2 << 24) | g3);
    out += 12;
    return true;
}

}  // namespace

namespace base64_runs {

RunsFunction BestRuns() {
    static const RunsFunction best = HardwareRuns();
    return best;
}

std::size_t DecodedRoom(std::size_t length) { return length / 4 * 3 + 3; }

// Decodes [p, end) token by token; returns the end of the bytes written.
unsigned char* DecodeTokens(const unsigned char* p, const unsigned char* end, unsigned char* out,
                            RunsFunction runs) {
    // p is always at the start of a group of the current token or at a separator.
    while (p < end) {
        if (runs != nullptr) {
            const std::size_t used = runs(p, static_cast<std::size_t>(end - p), out);
            p += used;
            out += used / 4 * 3;
        }
        while (end - p >= 16 && PutFourGroups(out, p)) p += 16;
        if (end - p >= 4) {
            const std::uint32_t group = PlacedGroup(p);
            if ((group & kOutside) == 0) {
                out = PutGroup(out, group);
                p += 4;
                continue;
            }
        }
        if (IsSeparator(*p)) {
            ++p;
            continue;
        }
        // A group that a separator or the end cuts short is dropped.
        int run = 1;
        while (run < 4 && p + run < end && !IsSeparator(p[run])) ++run;
        if (run == 4) out = PutIrregularGroup(out, p);
        p += run;
    }
    return out;
}

}  // namespace base64_runs

char* ZQCrpytoBASE64::base64encode(unsigned char const* data, unsigned long* len) {
    if (data == nullptr || len == nullptr || *len == 0) return nullptr;
    const std::size_t n = *len;
    auto* out = static_cast<char*>(std::malloc(n / 3 * 4 + 5));
    if (out == nullptr) return nullptr;

    std::size_t written = EncodeWholeGroups(data, n / 3, out);
    if (n % 3 != 0) {
        EncodeLastGroup(data + n / 3 * 3, n % 3, out + written);
        written += 4;
    }
    out[written] = '\0';
    *len = written;
    return out;
}

unsigned char* ZQCrpytoBASE64::base64decode(char const* text, unsigned long* len) {
    if (text == nullptr || len == nullptr || text[0] == '\0') return nullptr;
    const std::size_t length = std::strlen(text);
    auto* out = static_cast<unsigned char*>(std::malloc(base64_runs::DecodedRoom(length)));
    if (out == nullptr) return nullptr;

    const auto* p = reinterpret_cast<const unsigned char*>(text);
    unsigned char* const last =
        base64_runs::DecodeTokens(p, p + length, out, base64_runs::BestRuns());
    *last = 0;
    *len = static_cast<unsigned long>(last - out);
    return out;
}

}  // namespace libzq::core
