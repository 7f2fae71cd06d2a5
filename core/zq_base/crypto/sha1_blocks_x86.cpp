// The SHA-1 kernel on the x86 SHA extensions. Only this file's kernel is built
// for them, so the library still runs on CPUs without: calc asks the CPU first.
#if !defined(__x86_64__) && !defined(__i386__)
#error "This kernel is for x86 processors; other targets build sha1_blocks_generic.cpp."
#endif

#include <immintrin.h>

#include "core/zq_base/crypto/sha1_blocks.h"
#include "core/zq_base/platform/cpu_features.h"

namespace libzq::core::sha1_blocks {
namespace {

// Four of the 80 steps. `e_in` carries e (step 0) or the rotated a of four steps
// back; `msg` holds the four schedule words w[4g] to w[4g+3], highest lane first.
#define SHA_NI_ROUNDS4(func, msg)             \
    e_in = _mm_sha1nexte_epu32(e_saved, msg); \
    e_saved = abcd;                           \
    abcd = _mm_sha1rnds4_epu32(abcd, e_in, func)

// w[4g..4g+3] from the four groups before it.
#define SHA_NI_SCHEDULE(m0, m1, m2, m3) \
    m0 = _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(m0, m1), m2), m3)

// Must run only on a CPU that HardwareBlocks has checked, as the target attribute lets the
// compiler use these instructions without a test.
__attribute__((target("sha,sse4.1"))) void ShaExtensionBlocks(std::uint32_t* state,
                                                              const unsigned char* data,
                                                              std::size_t count) {
    // Reverses all 16 bytes, which turns each big-endian word into host order and also puts the
    // block's first word in the highest lane, where the SHA instructions expect it.
    const __m128i byte_swap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    // 0x1B reverses the four lanes, so a lands in the highest one.
    __m128i abcd =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    // e sits in the top lane over zeros, so adding it to a message group changes only that group's
    // first word.
    __m128i e = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);

    for (; count > 0; --count, data += 64) {
        const __m128i abcd_start = abcd;
        const __m128i e_start = e;
        const auto* in = reinterpret_cast<const __m128i*>(data);
        __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128(in + 0), byte_swap);
        __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128(in + 1), byte_swap);
        __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128(in + 2), byte_swap);
        __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128(in + 3), byte_swap);

        // The first group adds e as it is. Later groups get theirs from sha1nexte, which rotates
        // the a of four steps back by 30 first.
        __m128i e_in = _mm_add_epi32(e, m0);
        __m128i e_saved = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e_in, 0);
        SHA_NI_ROUNDS4(0, m1);
        SHA_NI_ROUNDS4(0, m2);
        SHA_NI_ROUNDS4(0, m3);
        // The four registers form a ring: each new group replaces the oldest one. Here m0 goes
        // from w[0..3] to w[16..19], so a group must be used in its steps before it is
        // overwritten.
        SHA_NI_SCHEDULE(m0, m1, m2, m3);
        SHA_NI_ROUNDS4(0, m0);

        SHA_NI_SCHEDULE(m1, m2, m3, m0);
        // The first argument selects the round function and constant. It changes after every five
        // groups, that is 20 steps, so 1 begins at step 20.
        SHA_NI_ROUNDS4(1, m1);
        SHA_NI_SCHEDULE(m2, m3, m0, m1);
        SHA_NI_ROUNDS4(1, m2);
        SHA_NI_SCHEDULE(m3, m0, m1, m2);
        SHA_NI_ROUNDS4(1, m3);
        SHA_NI_SCHEDULE(m0, m1, m2, m3);
        SHA_NI_ROUNDS4(1, m0);
        SHA_NI_SCHEDULE(m1, m2, m3, m0);
        SHA_NI_ROUNDS4(1, m1);

        SHA_NI_SCHEDULE(m2, m3, m0, m1);
        SHA_NI_ROUNDS4(2, m2);
        SHA_NI_SCHEDULE(m3, m0, m1, m2);
        SHA_NI_ROUNDS4(2, m3);
        SHA_NI_SCHEDULE(m0, m1, m2, m3);
        SHA_NI_ROUNDS4(2, m0);
        SHA_NI_SCHEDULE(m1, m2, m3, m0);
        SHA_NI_ROUNDS4(2, m1);
        SHA_NI_SCHEDULE(m2, m3, m0, m1);
        SHA_NI_ROUNDS4(2, m2);

        SHA_NI_SCHEDULE(m3, m0, m1, m2);
        SHA_NI_ROUNDS4(3, m3);
        SHA_NI_SCHEDULE(m0, m1, m2, m3);
        SHA_NI_ROUNDS4(3, m0);
        SHA_NI_SCHEDULE(m1, m2, m3, m0);
        SHA_NI_ROUNDS4(3, m1);
        SHA_NI_SCHEDULE(m2, m3, m0, m1);
        SHA_NI_ROUNDS4(3, m2);
        SHA_NI_SCHEDULE(m3, m0, m1, m2);
        SHA_NI_ROUNDS4(3, m3);

        // e_saved is the state from before the last four steps; its a, rotated by 30, is the final
        // e. The same instruction adds the block's starting e and keeps the lower lanes zero.
        e = _mm_sha1nexte_epu32(e_saved, e_start);
        abcd = _mm_add_epi32(abcd, abcd_start);
    }

    // The same shuffle undoes itself and restores the memory order a, b, c, d.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e, 3));
}

#undef SHA_NI_ROUNDS4
#undef SHA_NI_SCHEDULE

}  // namespace

// The SHA flag alone is not enough: the byte shuffle needs SSSE3 and the lane extract SSE4.1. On
// null, BestBlocks falls back to PortableBlocks.
BlocksFunction HardwareBlocks() {
    const platform::CpuFeatures& cpu = platform::Cpu();
    return cpu.sha && cpu.ssse3 && cpu.sse41 ? &ShaExtensionBlocks : nullptr;
}

}  // namespace libzq::core::sha1_blocks
