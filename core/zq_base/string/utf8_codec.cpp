#include "core/zq_base/string/utf8_codec.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZQ_UTF8_HAVE_SSE41_ENCODER 1
#endif

namespace libzq::core::utf8 {
namespace {

constexpr wchar_t kReplacement = 0xFFFD;

inline std::uint32_t Load32(const unsigned char* p) {
    std::uint32_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// ---------------------------------------------------------------------------
// Decoding

// The decoder table's state between bytes.
struct DecoderState {
    int pending = 0;
    std::uint32_t value = 0;
};

// One byte through the full decoder table.
inline void DecodeByte(unsigned b, DecoderState& state, wchar_t*& o) {
    if (b < 0x80) {
        *o++ = static_cast<wchar_t>(b);
        state = DecoderState{};
    } else if (b < 0xC0) {
        if (state.pending == 0) {
            *o++ = kReplacement;
        } else {
            state.value = (state.value << 6) | (b & 0x3F);
            if (--state.pending == 0) {
                *o++ = static_cast<wchar_t>(state.value);
                state.value = 0;
            }
        }
    } else if (b < 0xF0) {
        if (state.pending != 0) {
            // A two- or three-byte lead inside a sequence starts nothing.
            *o++ = kReplacement;
            state = DecoderState{};
        } else if (b < 0xE0) {
            state = DecoderState{1, b & 0x1F};
        } else {
            state = DecoderState{2, b & 0x0F};
        }
    } else if (b < 0xF8) {
        state = DecoderState{3, b & 0x07};
    } else if (b < 0xFC) {
        state = DecoderState{4, b & 0x03};
    } else if (b < 0xFE) {
        state = DecoderState{5, b & 0x01};
    }
    // FE and FF are skipped; a pending sequence goes on with the next byte.
}

// With no sequence pending, a well-formed sequence of one to four bytes gives
// the same value through the table as read whole, which the fast paths below
// do. Per lead byte, the sequence length (0: not such a lead); per length, the
// lead's payload bits, the continuation-byte test and the final shift.
constexpr std::array<unsigned char, 256> MakeSequenceLength() {
    std::array<unsigned char, 256> table{};
    for (int b = 0x00; b <= 0x7F; ++b) table[b] = 1;
    for (int b = 0xC0; b <= 0xDF; ++b) table[b] = 2;
    for (int b = 0xE0; b <= 0xEF; ++b) table[b] = 3;
    for (int b = 0xF0; b <= 0xF7; ++b) table[b] = 4;
    return table;
}
constexpr std::array<unsigned char, 256> kSequenceLength = MakeSequenceLength();
constexpr std::uint32_t kLeadPayload[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
constexpr std::uint32_t kContinuationMask[5] = {0, 0, 0xC000, 0xC0C000, 0xC0C0C000};
constexpr std::uint32_t kContinuationBits[5] = {1, 0, 0x8000, 0x808000, 0x80808000};
constexpr unsigned kFinalShift[5] = {0, 18, 12, 6, 0};

// The value of the sequence whose first four bytes are the little-endian
// `word`, given its length (meaningless for length 0).
inline std::uint32_t SequenceValue(std::uint32_t word, unsigned length) {
    const std::uint32_t value = ((word & kLeadPayload[length]) << 18) | ((word >> 8 & 0x3F) << 12) |
                                ((word >> 16 & 0x3F) << 6) | (word >> 24 & 0x3F);
    return value >> kFinalShift[length];
}

// Chunks of 16 bytes are classified at once; the last sequence starting in a
// chunk may run up to three bytes past it.
constexpr unsigned kChunk = 16;
constexpr unsigned kChunkReach = kChunk + 3;
constexpr std::uint32_t kInside = (1U << kChunk) - 1;

// Bit j describes byte j of the chunk (continuation: bytes 0 to 18).
struct ChunkMasks {
    std::uint32_t continuation;  // 80-BF
    std::uint32_t lead2;         // C0 and above
    std::uint32_t lead3;         // E0 and above
    std::uint32_t lead4;         // F0 and above
    std::uint32_t unsupported;   // F8 and above: five- and six-byte leads, FE, FF
};

#if defined(__SSE2__)
inline std::uint32_t ByteMask(__m128i is) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(is));
}

ChunkMasks ClassifyChunk(const unsigned char* p) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i ahead = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3));
    const __m128i top2 = _mm_set1_epi8(static_cast<char>(0xC0));
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    auto continuation = [&](__m128i v) {
        return ByteMask(_mm_cmpeq_epi8(_mm_and_si128(v, top2), flip));
    };
    // Signed comparison of bytes with their top bit flipped compares them unsigned.
    const __m128i flipped = _mm_xor_si128(bytes, flip);
    auto at_least = [&](int b) {
        return ByteMask(_mm_cmpgt_epi8(flipped, _mm_set1_epi8(static_cast<char>((b - 1) ^ 0x80))));
    };
    return ChunkMasks{continuation(bytes) | (continuation(ahead) << 3), at_least(0xC0),
                      at_least(0xE0), at_least(0xF0), at_least(0xF8)};
}
#else
ChunkMasks ClassifyChunk(const unsigned char* p) {
    ChunkMasks masks{};
    for (unsigned j = 0; j < kChunkReach; ++j) {
        masks.continuation |= static_cast<std::uint32_t>((p[j] & 0xC0) == 0x80) << j;
    }
    for (unsigned j = 0; j < kChunk; ++j) {
        masks.lead2 |= static_cast<std::uint32_t>(p[j] >= 0xC0) << j;
        masks.lead3 |= static_cast<std::uint32_t>(p[j] >= 0xE0) << j;
        masks.lead4 |= static_cast<std::uint32_t>(p[j] >= 0xF0) << j;
        masks.unsupported |= static_cast<std::uint32_t>(p[j] >= 0xF8) << j;
    }
    return masks;
}
#endif

// Any chunk: each lead's sequence read whole.
inline void EmitSequences(const unsigned char* p, std::uint32_t leads, wchar_t*& o) {
    while (leads != 0) {
        const auto j = static_cast<unsigned>(std::countr_zero(leads));
        *o++ = static_cast<wchar_t>(SequenceValue(Load32(p + j), kSequenceLength[p[j]]));
        leads &= leads - 1;
    }
}

// A chunk of one- to three-byte sequences. Every value fits 16 bits, so all
// sixteen positions are decoded at once as if each were a lead, and the
// leads' values are then kept.
inline void EmitBmpSequences(const unsigned char* p, std::uint32_t leads, wchar_t*& o) {
#if defined(__SSE2__)
    alignas(16) std::uint16_t values[kChunk];
    const __m128i zero = _mm_setzero_si128();
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    const __m128i third = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
    const __m128i low6 = _mm_set1_epi16(0x3F);
    const __m128i low5 = _mm_set1_epi16(0x1F);
    const __m128i below_c0 = _mm_set1_epi16(0xBF);
    const __m128i below_e0 = _mm_set1_epi16(0xDF);
    auto decode_half = [&](__m128i b0, __m128i b1, __m128i b2, std::uint16_t* into) {
        const __m128i tail1 = _mm_and_si128(b1, low6);
        const __m128i two = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(b0, low5), 6), tail1);
        const __m128i three =
            _mm_or_si128(_mm_or_si128(_mm_slli_epi16(b0, 12), _mm_slli_epi16(tail1, 6)),
                         _mm_and_si128(b2, low6));
        const __m128i is2 = _mm_cmpgt_epi16(b0, below_c0);
        const __m128i is3 = _mm_cmpgt_epi16(b0, below_e0);
        __m128i value = _mm_or_si128(_mm_and_si128(is2, two), _mm_andnot_si128(is2, b0));
        value = _mm_or_si128(_mm_and_si128(is3, three), _mm_andnot_si128(is3, value));
        _mm_store_si128(reinterpret_cast<__m128i*>(into), value);
    };
    decode_half(_mm_unpacklo_epi8(first, zero), _mm_unpacklo_epi8(second, zero),
                _mm_unpacklo_epi8(third, zero), values);
    decode_half(_mm_unpackhi_epi8(first, zero), _mm_unpackhi_epi8(second, zero),
                _mm_unpackhi_epi8(third, zero), values + 8);
    // Written for every position, kept only for leads: the next one
    // overwrites it. It stays inside the output, which has a character's room
    // for every input byte.
    for (unsigned j = 0; j < kChunk; ++j) {
        *o = static_cast<wchar_t>(values[j]);
        o += (leads >> j) & 1;
    }
#else
    EmitSequences(p, leads, o);
#endif
}

// Decodes the chunk at `p` when every sequence starting in it is well formed
// and returns the bytes consumed; 0, with nothing written, otherwise.
inline unsigned DecodeChunk(const unsigned char* p, wchar_t*& o) {
    const ChunkMasks masks = ClassifyChunk(p);
    // Where the leads' continuation bytes must be, and nowhere else.
    const std::uint32_t expected = (masks.lead2 << 1) | (masks.lead3 << 2) | (masks.lead4 << 3);
    if (masks.unsupported != 0 || ((masks.continuation ^ expected) & kInside) != 0 ||
        (expected & ~masks.continuation) != 0) {
        return 0;
    }
    const std::uint32_t leads = ~masks.continuation & kInside;
    if (masks.lead2 == 0) {
        for (unsigned j = 0; j < kChunk; ++j) o[j] = static_cast<wchar_t>(p[j]);
        o += kChunk;
    } else if (masks.lead4 == 0) {
        EmitBmpSequences(p, leads, o);
    } else {
        EmitSequences(p, leads, o);
    }
    return kChunk + static_cast<unsigned>(std::popcount(expected >> kChunk));
}

// Decodes whole well-formed sequences for up to about one chunk, stopping
// before a malformed one and before the last three bytes; returns where it stopped.
inline const unsigned char* DecodeSequences(const unsigned char* p, const unsigned char* end,
                                            wchar_t*& o) {
    const unsigned char* const stop = end - p > kChunk ? p + kChunk : end;
    while (p < stop && end - p >= 4) {
        const std::uint32_t word = Load32(p);
        const unsigned length = kSequenceLength[*p];
        if ((word & kContinuationMask[length]) != kContinuationBits[length]) break;
        *o++ = static_cast<wchar_t>(SequenceValue(word, length));
        p += length;
    }
    return p;
}

// ---------------------------------------------------------------------------
// Encoding

// Encoded length by signed value, negative values one byte. Comparisons
// rather than branches: in mixed text the length is unpredictable.
inline unsigned EncodedLength(std::int32_t x) {
    return 1 + static_cast<unsigned>(x > 0x7F) + static_cast<unsigned>(x > 0x7FF) +
           static_cast<unsigned>(x > 0xFFFF) + static_cast<unsigned>(x > 0x1FFFFF) +
           static_cast<unsigned>(x > 0x3FFFFFF);
}

// The bytes of a value from 0 to 0xFFFF, first byte lowest, chosen without branches.
inline std::uint64_t BmpBytes(std::uint32_t x) {
    const std::uint32_t two = (0xC0 | x >> 6) | (0x80 | (x & 0x3F)) << 8;
    const std::uint32_t three =
        (0xE0 | x >> 12) | (0x80 | (x >> 6 & 0x3F)) << 8 | (0x80 | (x & 0x3F)) << 16;
    return x > 0x7FF ? three : (x > 0x7F ? two : x);
}

// The bytes of any value by the encoder table, first byte lowest.
inline std::uint64_t AnyBytes(std::int32_t x, unsigned length) {
    static constexpr unsigned char kLeadMark[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    if (length == 1) return static_cast<std::uint8_t>(x);
    const auto bits = static_cast<std::uint32_t>(x);
    std::uint64_t word = kLeadMark[length] | (bits >> (6 * (length - 1)));
    for (unsigned k = 1; k < length; ++k) {
        word |= static_cast<std::uint64_t>(0x80 | ((bits >> (6 * (length - 1 - k))) & 0x3F))
                << (8 * k);
    }
    return word;
}

// Characters encoded per block: their bytes are built first (a loop the
// compiler vectorises) and stored after, so that no load waits on a store
// whose address depends on earlier lengths.
constexpr std::size_t kEncodeBlock = 64;

inline bool AllBmp(const wchar_t* chars, std::size_t count) {
    std::uint32_t beyond = 0;
    for (std::size_t k = 0; k < count; ++k) beyond |= static_cast<std::uint32_t>(chars[k]) >> 16;
    return beyond == 0;
}

// Each character's bytes stored as four, `length` of them kept: the rest fall
// on the next character's bytes or in the slack.
inline void EncodeBmpBlock(const wchar_t* chars, std::size_t count, unsigned char*& o) {
    std::uint32_t words[kEncodeBlock];
    unsigned char lengths[kEncodeBlock];
    for (std::size_t k = 0; k < count; ++k) {
        const auto x = static_cast<std::uint32_t>(chars[k]);
        lengths[k] = static_cast<unsigned char>(1 + (x > 0x7F) + (x > 0x7FF));
        words[k] = static_cast<std::uint32_t>(BmpBytes(x));
    }
#pragma GCC unroll 8
    for (std::size_t k = 0; k < count; ++k) {
        std::memcpy(o, &words[k], sizeof words[k]);
        o += lengths[k];
    }
}

#if defined(ZQ_UTF8_HAVE_SSE41_ENCODER)
// Four characters at a time: their bytes are built in 32-bit lanes, then one
// shuffle, chosen by the four lengths, packs them, and one 16-byte store puts
// them in place.
struct PackShuffle {
    alignas(16) unsigned char order[16];
    unsigned char length;
};

// Indexed by the lanes above 0x7F (low four bits) and above 0x7FF (high four).
constexpr std::array<PackShuffle, 256> MakePackShuffles() {
    std::array<PackShuffle, 256> table{};
    for (unsigned index = 0; index < 256; ++index) {
        PackShuffle entry{};
        for (unsigned char& lane : entry.order) lane = 0x80;  // zero
        unsigned out = 0;
        for (unsigned k = 0; k < 4; ++k) {
            const unsigned length = 1 + (index >> k & 1) + (index >> (4 + k) & 1);
            for (unsigned b = 0; b < length; ++b) {
                entry.order[out++] = static_cast<unsigned char>(4 * k + b);
            }
        }
        entry.length = static_cast<unsigned char>(out);
        table[index] = entry;
    }
    return table;
}
constexpr std::array<PackShuffle, 256> kPackShuffles = MakePackShuffles();

__attribute__((target("sse4.1"))) void EncodeBmpBlockSse41(const wchar_t* chars, std::size_t count,
                                                           unsigned char*& o) {
    const __m128i above1 = _mm_set1_epi32(0x7F);
    const __m128i above2 = _mm_set1_epi32(0x7FF);
    const __m128i low6 = _mm_set1_epi32(0x3F);
    std::size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + k));
        const __m128i two_bytes = _mm_cmpgt_epi32(x, above1);
        const __m128i three_bytes = _mm_cmpgt_epi32(x, above2);
        const __m128i last = _mm_and_si128(x, low6);
        const __m128i middle = _mm_and_si128(_mm_srli_epi32(x, 6), low6);
        const __m128i two = _mm_or_si128(_mm_or_si128(_mm_set1_epi32(0x80C0), _mm_srli_epi32(x, 6)),
                                         _mm_slli_epi32(last, 8));
        const __m128i three =
            _mm_or_si128(_mm_or_si128(_mm_set1_epi32(0x8080E0), _mm_srli_epi32(x, 12)),
                         _mm_or_si128(_mm_slli_epi32(middle, 8), _mm_slli_epi32(last, 16)));
        const __m128i words =
            _mm_blendv_epi8(_mm_blendv_epi8(x, two, two_bytes), three, three_bytes);
        const unsigned index = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(two_bytes))) |
                               static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(three_bytes)))
                                   << 4;
        const PackShuffle& pack = kPackShuffles[index];
        const __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(pack.order));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(words, order));
        o += pack.length;
    }
    EncodeBmpBlock(chars + k, count - k, o);
}

#endif

using BmpBlockEncoder = void (*)(const wchar_t*, std::size_t, unsigned char*&);

BmpBlockEncoder ChooseBmpBlockEncoder() {
#if defined(ZQ_UTF8_HAVE_SSE41_ENCODER)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("sse4.1")) return EncodeBmpBlockSse41;
#endif
    return EncodeBmpBlock;
}

// As EncodeBmpBlock, for any values: eight bytes stored for each.
inline void EncodeAnyBlock(const wchar_t* chars, std::size_t count, unsigned char*& o) {
    for (std::size_t k = 0; k < count; ++k) {
        const auto x = static_cast<std::int32_t>(chars[k]);
        const unsigned length = EncodedLength(x);
        const std::uint64_t word = AnyBytes(x, length);
        std::memcpy(o, &word, sizeof word);
        o += length;
    }
}

}  // namespace

std::size_t DecodeUtf8(const char* in, std::size_t size, wchar_t* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(in);
    const unsigned char* const end = p + size;
    wchar_t* o = out;
    DecoderState state;
    while (p != end) {
        if (state.pending == 0) {
            const unsigned char* const before = p;
            while (end - p >= kChunkReach) {
                const unsigned consumed = DecodeChunk(p, o);
                if (consumed == 0) break;
                p += consumed;
            }
            p = DecodeSequences(p, end, o);
            if (p != before) continue;
        }
        DecodeByte(*p++, state, o);
    }
    if (state.pending != 0) *o++ = kReplacement;
    return static_cast<std::size_t>(o - out);
}

std::size_t EncodedUtf8Size(const wchar_t* in, std::size_t count) {
    // Summed in 32 bits over runs short enough not to overflow, which lets
    // the compiler vectorise the loop.
    constexpr std::size_t kRun = std::size_t{1} << 26;
    std::size_t total = 0;
    for (std::size_t done = 0; done < count; done += kRun) {
        const std::size_t run = count - done < kRun ? count - done : kRun;
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < run; ++i) {
            sum += EncodedLength(static_cast<std::int32_t>(in[done + i]));
        }
        total += sum;
    }
    return total;
}

namespace {

std::size_t EncodeUtf8With(BmpBlockEncoder encode_bmp, const wchar_t* in, std::size_t count,
                           char* out) {
    auto* o = reinterpret_cast<unsigned char*>(out);
    for (std::size_t done = 0; done < count;) {
        const std::size_t block = count - done < kEncodeBlock ? count - done : kEncodeBlock;
        const wchar_t* const chars = in + done;
        if (AllBmp(chars, block)) {
            encode_bmp(chars, block, o);
        } else {
            EncodeAnyBlock(chars, block, o);
        }
        done += block;
    }
    return static_cast<std::size_t>(o - reinterpret_cast<unsigned char*>(out));
}

}  // namespace

std::size_t EncodeUtf8(const wchar_t* in, std::size_t count, char* out) {
    static const BmpBlockEncoder encode_bmp = ChooseBmpBlockEncoder();
    return EncodeUtf8With(encode_bmp, in, count, out);
}

std::size_t EncodeUtf8Portable(const wchar_t* in, std::size_t count, char* out) {
    return EncodeUtf8With(EncodeBmpBlock, in, count, out);
}

}  // namespace libzq::core::utf8
