// The Base64 decoder's vector kernel on AVX2. Only this file's kernel is built
// for it, so the library still runs on CPUs without: the decoder asks the CPU first.
#if !defined(__x86_64__) && !defined(__i386__)
#error "This kernel is for x86 processors; other targets build base64_runs_generic.cpp."
#endif

#include <immintrin.h>

#include "core/zq_base/crypto/base64_runs.h"
#include "core/zq_base/platform/cpu_features.h"

namespace libzq::core::base64_runs {
namespace {

// Characters are classified by their two nibbles: a character is in the alphabet
// exactly when the bits its low nibble selects and those its high nibble selects
// do not meet. The value is the character plus an offset chosen by the high
// nibble ('/' shares its nibble with '+', so it takes the slot before).
__attribute__((target("avx2"))) std::size_t DecodeRunsAvx2(const unsigned char* p,
                                                           std::size_t available,
                                                           unsigned char* out) {
    const __m256i lut_lo =
        _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                         0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                         0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i lut_hi =
        _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m256i lut_offset =
        _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                         -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i slash = _mm256_set1_epi8('/');
    // Four 6-bit values to one 24-bit number per 32-bit lane, then its three bytes
    // in order, 12 per 128-bit lane, and the two lanes' 12 bytes side by side.
    const __m256i merge_pairs = _mm256_set1_epi32(0x01400140);
    const __m256i merge_quads = _mm256_set1_epi32(0x00011000);
    const __m256i pack_bytes =
        _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4,
                         10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i join_lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);

    std::size_t used = 0;
    for (; available - used >= 48; used += 32, out += 24) {
        const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + used));
        const __m256i hi_nibbles = _mm256_and_si256(_mm256_srli_epi32(in, 4), nibble);
        const __m256i lo_nibbles = _mm256_and_si256(in, nibble);
        const __m256i lo = _mm256_shuffle_epi8(lut_lo, lo_nibbles);
        const __m256i hi = _mm256_shuffle_epi8(lut_hi, hi_nibbles);
        if (!_mm256_testz_si256(lo, hi)) break;

        const __m256i is_slash = _mm256_cmpeq_epi8(in, slash);
        const __m256i offset =
            _mm256_shuffle_epi8(lut_offset, _mm256_add_epi8(is_slash, hi_nibbles));
        const __m256i values = _mm256_add_epi8(in, offset);
        const __m256i pairs = _mm256_maddubs_epi16(values, merge_pairs);
        const __m256i quads = _mm256_madd_epi16(pairs, merge_quads);
        const __m256i bytes =
            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(quads, pack_bytes), join_lanes);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
    }
    return used;
}

}  // namespace

RunsFunction HardwareRuns() { return platform::Cpu().avx2 ? &DecodeRunsAvx2 : nullptr; }

}  // namespace libzq::core::base64_runs
