// The UTF-8 codec's kernels on AVX2 (decoding, and the counts that size the
// results) and SSE4.1 (encoding).
// Only these functions are built for those extensions, so the library still
// runs on CPUs without: the codec asks the CPU first.
#if !defined(__x86_64__) && !defined(__i386__)
#error "These kernels are for x86 processors; other targets build utf8_kernels_generic.cpp."
#endif

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/zq_base/platform/cpu_features.h"
#include "core/zq_base/string/utf8_kernels.h"

#define ZQ_AVX2 __attribute__((target("avx2,popcnt")))
#define ZQ_SSE41 __attribute__((target("sse4.1")))

namespace libzq::core::utf8_kernels {
namespace {

// A shuffle that packs the first bytes of each lane of a 16-byte vector at its
// front, zeros after, and the number of bytes it keeps.
struct PackShuffle {
    alignas(16) unsigned char order[16];
    unsigned char length;
};

// Per index, the shuffle keeping kept(index, lane) of the `width` bytes of
// each lane.
template <typename Kept>
constexpr std::array<PackShuffle, 256> MakePackShuffles(unsigned width, Kept kept) {
    std::array<PackShuffle, 256> table{};
    for (unsigned index = 0; index < 256; ++index) {
        PackShuffle& entry = table[index];
        for (unsigned char& byte : entry.order) byte = 0x80;  // zero
        unsigned out = 0;
        for (unsigned lane = 0; lane * width < 16; ++lane) {
            for (unsigned b = 0; b < kept(index, lane); ++b) {
                entry.order[out++] = static_cast<unsigned char>(lane * width + b);
            }
        }
        entry.length = static_cast<unsigned char>(out);
    }
    return table;
}

// ---------------------------------------------------------------------------
// Decoding and counting

// Chunks of 32 bytes are checked at once, one after another, each with the
// last bytes of the chunk before it: the last sequence starting in a chunk may
// run up to three bytes into the next.
constexpr std::ptrdiff_t kChunk = 32;

// Each byte of `bytes` with `back` bytes before it, those of `before` first.
template <int back>
ZQ_AVX2 inline __m256i BytesBack(__m256i bytes, __m256i before) {
    return _mm256_alignr_epi8(bytes, _mm256_permute2x128_si256(before, bytes, 0x21), 16 - back);
}

// Non-zero in the bytes of `bytes` that are `least` or above.
ZQ_AVX2 inline __m256i AtLeast(__m256i bytes, int least) {
    return _mm256_subs_epu8(bytes, _mm256_set1_epi8(static_cast<char>(least - 1)));
}

// All ones in the continuation bytes 80-BF: as signed bytes -128 to -65, the
// only ones below -64.
ZQ_AVX2 inline __m256i Continuations(__m256i bytes) {
    return _mm256_cmpgt_epi8(_mm256_set1_epi8(-64), bytes);
}

// Whether the chunk is well formed after the chunk before it: continuation
// bytes exactly where the leads before them, in either chunk, expect them,
// and no byte of `refused` or above. A sequence at its end is checked with
// the next chunk. Where this holds, the table gives each lead's value, read
// whole, and nothing else.
ZQ_AVX2 inline bool WellFormed(__m256i bytes, __m256i before, __m256i continuations, int refused) {
    const __m256i expected =
        _mm256_or_si256(_mm256_or_si256(AtLeast(BytesBack<1>(bytes, before), 0xC0),
                                        AtLeast(BytesBack<2>(bytes, before), 0xE0)),
                        AtLeast(BytesBack<3>(bytes, before), 0xF0));
    // `expected` is below 0x80 in every byte: positive as a signed byte.
    const __m256i misplaced =
        _mm256_xor_si256(_mm256_cmpgt_epi8(expected, _mm256_setzero_si256()), continuations);
    const __m256i faults = _mm256_or_si256(misplaced, AtLeast(bytes, refused));
    return _mm256_testz_si256(faults, faults) != 0;
}

ZQ_AVX2 inline std::uint32_t ByteMask(__m256i is) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(is));
}

// Whether the last sequence before `p` expects continuation bytes from `p` on.
inline bool RunsOn(const unsigned char* p) {
    return p[-1] >= 0xC0 || p[-2] >= 0xE0 || p[-3] >= 0xF0;
}

// The chunks taken end at `p`, `taken` bytes after where they started: the
// start of their final sequence when it runs past them (its continuation
// bytes there are unchecked, so it is given back), else `p`.
inline const unsigned char* EndOfWholeSequences(const unsigned char* p, std::ptrdiff_t taken) {
    if (taken == 0 || !RunsOn(p)) return p;
    const unsigned char* lead = p - 1;
    while ((*lead & 0xC0) == 0x80) --lead;
    return lead;
}

ZQ_AVX2 inline bool IsAscii(const unsigned char* p) {
    return _mm256_movemask_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))) == 0;
}

ZQ_AVX2 const unsigned char* CountRunsAvx2(const unsigned char* p, const unsigned char* end,
                                           std::size_t& count) {
    const unsigned char* const start = p;
    std::size_t characters = 0;
    // The first chunk has no sequence before it.
    __m256i before = _mm256_setzero_si256();
    for (; end - p >= kChunk; p += kChunk) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i continuations = Continuations(bytes);
        if (!WellFormed(bytes, before, continuations, 0xF8)) break;
        // One character for every byte that is not a continuation byte.
        const std::uint32_t continuation_mask = ByteMask(continuations);
        characters += kChunk - _mm_popcnt_u32(continuation_mask);
        before = bytes;
        // Perhaps a run of ASCII chunks follows; with nothing running on
        // into them, each is well formed on its own. (Decoding ASCII is
        // bound by its stores; counting it, by these checks.)
        if (continuation_mask == 0 && !RunsOn(p + kChunk)) {
            for (; end - p >= 2 * kChunk && IsAscii(p + kChunk); p += kChunk) {
                characters += kChunk;
                before = _mm256_setzero_si256();
            }
        }
    }
    const unsigned char* const whole = EndOfWholeSequences(p, p - start);
    if (whole != p) --characters;
    count += characters;
    return whole;
}

// Per mask of eight 16-bit lanes, the shuffle that packs the chosen lanes at
// the front.
constexpr std::array<PackShuffle, 256> kLanePacks =
    MakePackShuffles(2, [](unsigned mask, unsigned lane) { return 2 * (mask >> lane & 1); });

ZQ_AVX2 inline __m256i Widen(const unsigned char* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The values of the one- to three-byte sequences that would start at each of
// the 16 bytes from `p`, in 16-bit lanes; those at continuation bytes mean nothing.
ZQ_AVX2 inline __m256i BmpValues(const unsigned char* p) {
    const __m256i first = Widen(p);
    const __m256i low6 = _mm256_set1_epi16(0x3F);
    const __m256i second = _mm256_and_si256(Widen(p + 1), low6);
    const __m256i third = _mm256_and_si256(Widen(p + 2), low6);
    const __m256i two = _mm256_or_si256(
        _mm256_slli_epi16(_mm256_and_si256(first, _mm256_set1_epi16(0x1F)), 6), second);
    // The shift by 12 leaves the lead's low four bits alone.
    const __m256i three = _mm256_or_si256(
        _mm256_or_si256(_mm256_slli_epi16(first, 12), _mm256_slli_epi16(second, 6)), third);
    const __m256i is2 = _mm256_cmpgt_epi16(first, _mm256_set1_epi16(0xBF));
    const __m256i is3 = _mm256_cmpgt_epi16(first, _mm256_set1_epi16(0xDF));
    return _mm256_blendv_epi8(_mm256_blendv_epi8(first, two, is2), three, is3);
}

// Stores the values of the 16 lanes whose bit in `leads` is set, in order, as
// wide characters. Each half stores eight characters, of which it keeps its
// leads: the next store overwrites the rest.
ZQ_AVX2 inline void StoreLeads(__m256i values, std::uint32_t leads, wchar_t*& o) {
    const std::uint32_t low = leads & 0xFF;
    const std::uint32_t high = leads >> 8 & 0xFF;
    const __m256i order = _mm256_inserti128_si256(
        _mm256_castsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i*>(kLanePacks[low].order))),
        _mm_load_si128(reinterpret_cast<const __m128i*>(kLanePacks[high].order)), 1);
    const __m256i packed = _mm256_shuffle_epi8(values, order);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o),
                        _mm256_cvtepu16_epi32(_mm256_castsi256_si128(packed)));
    o += _mm_popcnt_u32(low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o),
                        _mm256_cvtepu16_epi32(_mm256_extracti128_si256(packed, 1)));
    o += _mm_popcnt_u32(high);
}

ZQ_AVX2 inline void StoreAscii(const unsigned char* p, wchar_t* o) {
    for (int k = 0; k < kChunk; k += 8) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + k));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + k), _mm256_cvtepu8_epi32(bytes));
    }
}

ZQ_AVX2 const unsigned char* DecodeRunsAvx2(const unsigned char* p, const unsigned char* end,
                                            wchar_t*& out, const wchar_t* out_end) {
    const unsigned char* const start = p;
    wchar_t* o = out;
    __m256i before = _mm256_setzero_si256();
    // A chunk's values read two bytes past it; a chunk stores at most one
    // character per byte.
    for (; end - p >= kChunk + 2 && out_end - o >= kChunk; p += kChunk) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i continuations = Continuations(bytes);
        // Four-byte sequences are left to the codec.
        if (!WellFormed(bytes, before, continuations, 0xF0)) break;
        if (_mm256_movemask_epi8(bytes) == 0) {
            StoreAscii(p, o);
            o += kChunk;
        } else {
            const std::uint32_t leads = ~ByteMask(continuations);
            StoreLeads(BmpValues(p), leads, o);
            StoreLeads(BmpValues(p + 16), leads >> 16, o);
        }
        before = bytes;
    }
    const unsigned char* const whole = EndOfWholeSequences(p, p - start);
    if (whole != p) --o;  // the unfinished sequence's character, the last one stored
    out = o;
    return whole;
}

// ---------------------------------------------------------------------------
// Encoding

// Four characters at a time: their bytes are built in 32-bit lanes, then one
// shuffle, chosen by the four lengths, packs them, and one 16-byte store puts
// them in place. Indexed by the lanes above 0x7F (low four bits) and above
// 0x7FF (high four).
constexpr std::array<PackShuffle, 256> kPackShuffles =
    MakePackShuffles(4, [](unsigned index, unsigned lane) {
        return 1 + (index >> lane & 1) + (index >> (4 + lane) & 1);
    });

ZQ_SSE41 std::size_t EncodeBmpSse41(const wchar_t* chars, std::size_t count, unsigned char*& out) {
    // A local cursor: through the reference, every store might move it.
    unsigned char* o = out;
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
    out = o;
    return k;
}

ZQ_AVX2 std::size_t MeasureAvx2(const wchar_t* chars, std::size_t count, std::size_t& bytes) {
    // Each lane passes at most five bounds a step: summed in 32 bits over
    // runs short enough not to overflow.
    constexpr std::size_t kRun = std::size_t{1} << 24;
    const __m256i bounds[5] = {_mm256_set1_epi32(0x7F), _mm256_set1_epi32(0x7FF),
                               _mm256_set1_epi32(0xFFFF), _mm256_set1_epi32(0x1FFFFF),
                               _mm256_set1_epi32(0x3FFFFFF)};
    std::size_t k = 0;
    std::size_t total = 0;
    while (count - k >= 8) {
        const std::size_t stop = k + std::min(kRun, (count - k) / 8 * 8);
        __m256i beyond = _mm256_setzero_si256();  // minus the bounds passed
        for (; k < stop; k += 8) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chars + k));
            for (const __m256i& bound : bounds) {
                beyond = _mm256_add_epi32(beyond, _mm256_cmpgt_epi32(x, bound));
            }
        }
        const __m128i halves =
            _mm_add_epi32(_mm256_castsi256_si128(beyond), _mm256_extracti128_si256(beyond, 1));
        const __m128i pairs = _mm_add_epi32(halves, _mm_shuffle_epi32(halves, 0x4E));
        const __m128i sum = _mm_add_epi32(pairs, _mm_shuffle_epi32(pairs, 0xB1));
        total += static_cast<std::uint32_t>(-_mm_cvtsi128_si32(sum));
    }
    bytes += total + k;  // one byte for each character, plus the bounds each passes
    return k;
}

}  // namespace

Kernels HardwareKernels() {
    const platform::CpuFeatures& cpu = platform::Cpu();
    Kernels kernels;
    if (cpu.avx2 && cpu.popcnt) {
        kernels.decode_runs = &DecodeRunsAvx2;
        kernels.count_runs = &CountRunsAvx2;
        kernels.encoded_size = &MeasureAvx2;
    }
    if (cpu.sse41) kernels.encode_bmp = &EncodeBmpSse41;
    return kernels;
}

}  // namespace libzq::core::utf8_kernels
