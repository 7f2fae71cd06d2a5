/*
 * Hashes a whole message in memory with SHA-1 in one call. calc has BestBlocks choose a block
 * kernel and hands it to Calc, which runs it over the full blocks where they lie and then over a
 * padded copy of the tail, on the same five chaining words. The portable kernel loads the 16 words
 * of each block and leaves the schedule and the steps to innerHash. Both kernels take the state in
 * the same layout, so Calc does not depend on which one it gets.
 */
#include "core/zq_base/crypto/sha1.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "core/zq_base/crypto/sha1_blocks.h"
#include "core/zq_base/support/byte_order.h"

namespace libzq::core {
namespace {

using support::LoadBigEndian32;
using support::StoreBigEndian32;

constexpr std::uint32_t kInitialState[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u,
                                            0xC3D2E1F0u};

}  // namespace

namespace sha1_blocks {

void PortableBlocks(std::uint32_t* state, const unsigned char* data, std::size_t count) {
    // Only the first 16 entries are loaded per block; innerHash overwrites the other 64 before
    // reading them, so one array serves all blocks.
    unsigned int w[80];
    for (; count > 0; --count, data += 64) {
        for (int t = 0; t < 16; ++t) w[t] = LoadBigEndian32(data + 4 * t);
        innerHash(state, w);
    }
}

BlocksFunction BestBlocks() {
    // A local static is initialized once, even when several threads make the first call together,
    // so later calls just return the stored pointer.
    static const BlocksFunction best = [] {
        const BlocksFunction hardware = HardwareBlocks();
        return hardware ? hardware : &PortableBlocks;
    }();
    return best;
}

void Calc(BlocksFunction blocks, const void* data, int length, unsigned char* digest) {
    std::uint32_t state[5];
    std::memcpy(state, kInitialState, sizeof state);

    const std::size_t n = length > 0 ? static_cast<std::size_t>(length) : 0;
    const auto* bytes = static_cast<const unsigned char*>(data);
    const std::size_t full = n / 64;
    if (full > 0) blocks(state, bytes, full);

    // The last r bytes, the 0x80 marker and the 64-bit bit count fill one block,
    // or two when fewer than 9 bytes are left after the message's tail.
    unsigned char tail[128] = {};
    const std::size_t r = n % 64;
    if (r > 0) std::memcpy(tail, bytes + full * 64, r);
    // The array starts zeroed, so the gap between the marker and the bit count needs no filling.
    tail[r] = 0x80;
    // With r = 55, 55 + 1 + 8 = 64 just fits one block. With r = 56 it would be 65, so the count
    // moves to the end of the second block, at offset 120.
    const std::size_t tailBlocks = r >= 56 ? 2 : 1;
    // Widened before multiplying: 0x20000000 bytes are 2^32 bits, which a 32-bit product would
    // turn into 0.
    const std::uint64_t bits = static_cast<std::uint64_t>(n) * 8;
    StoreBigEndian32(tail + tailBlocks * 64 - 8, static_cast<std::uint32_t>(bits >> 32));
    StoreBigEndian32(tail + tailBlocks * 64 - 4, static_cast<std::uint32_t>(bits));
    blocks(state, tail, tailBlocks);

    for (int k = 0; k < 5; ++k) StoreBigEndian32(digest + 4 * k, state[k]);
}

}  // namespace sha1_blocks

void ZQCryptoSha1::calc(void const* data, int length, unsigned char* digest) {
    sha1_blocks::Calc(sha1_blocks::BestBlocks(), data, length, digest);
}

// The 80 steps written out: a rolled loop keeps a to e in memory and runs several
// times slower. Steps rename the working variables instead of moving them.
#define SHA1_CH(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define SHA1_PARITY(b, c, d) ((b) ^ (c) ^ (d))
// The two terms cannot share a set bit, since the first needs b and c equal there and the second
// needs them different. The sum therefore equals the OR.
#define SHA1_MAJ(b, c, d) (((b) & (c)) + ((d) & ((b) ^ (c))))

// Stores w[t] and also yields it, so a step can extend the schedule and use the new word at once.
// It reads back as far as w[t-16], so the steps must run in rising order of t.
#define SHA1_SCHEDULE(t) (w[t] = std::rotl(w[(t)-3] ^ w[(t)-8] ^ w[(t)-14] ^ w[(t)-16], 1))

// Changes only e and b. In the next step's argument list the new e stands in the place of a and
// the rotated b in that of c; after five steps the names are back where they began.
#define SHA1_STEP(f, k, a, b, c, d, e, wt)          \
    e += std::rotl(a, 5) + f(b, c, d) + (k) + (wt); \
    b = std::rotl(b, 30)

#define S0(a, b, c, d, e, t) SHA1_STEP(SHA1_CH, 0x5A827999u, a, b, c, d, e, w[t])
#define S1(a, b, c, d, e, t) SHA1_STEP(SHA1_CH, 0x5A827999u, a, b, c, d, e, SHA1_SCHEDULE(t))
#define S2(a, b, c, d, e, t) SHA1_STEP(SHA1_PARITY, 0x6ED9EBA1u, a, b, c, d, e, SHA1_SCHEDULE(t))
#define S3(a, b, c, d, e, t) SHA1_STEP(SHA1_MAJ, 0x8F1BBCDCu, a, b, c, d, e, SHA1_SCHEDULE(t))
#define S4(a, b, c, d, e, t) SHA1_STEP(SHA1_PARITY, 0xCA62C1D6u, a, b, c, d, e, SHA1_SCHEDULE(t))

// Updates the five words of `result` in place. `w` needs room for 80 words, the first 16 already
// holding the block in host byte order; the rest is overwritten here.
void innerHash(unsigned int* result, unsigned int* w) {
    std::uint32_t a = result[0], b = result[1], c = result[2], d = result[3], e = result[4];

    S0(a, b, c, d, e, 0);
    S0(e, a, b, c, d, 1);
    S0(d, e, a, b, c, 2);
    S0(c, d, e, a, b, 3);
    S0(b, c, d, e, a, 4);
    S0(a, b, c, d, e, 5);
    S0(e, a, b, c, d, 6);
    S0(d, e, a, b, c, 7);
    S0(c, d, e, a, b, 8);
    S0(b, c, d, e, a, 9);
    S0(a, b, c, d, e, 10);
    S0(e, a, b, c, d, 11);
    S0(d, e, a, b, c, 12);
    S0(c, d, e, a, b, 13);
    S0(b, c, d, e, a, 14);
    S0(a, b, c, d, e, 15);
    S1(e, a, b, c, d, 16);
    S1(d, e, a, b, c, 17);
    S1(c, d, e, a, b, 18);
    S1(b, c, d, e, a, 19);

    // Twenty steps are four full turns of the five names, so each group of twenty starts again
    // with a, b, c, d, e.
    S2(a, b, c, d, e, 20);
    S2(e, a, b, c, d, 21);
    S2(d, e, a, b, c, 22);
    S2(c, d, e, a, b, 23);
    S2(b, c, d, e, a, 24);
    S2(a, b, c, d, e, 25);
    S2(e, a, b, c, d, 26);
    S2(d, e, a, b, c, 27);
    S2(c, d, e, a, b, 28);
    S2(b, c, d, e, a, 29);
    S2(a, b, c, d, e, 30);
    S2(e, a, b, c, d, 31);
    S2(d, e, a, b, c, 32);
    S2(c, d, e, a, b, 33);
    S2(b, c, d, e, a, 34);
    S2(a, b, c, d, e, 35);
    S2(e, a, b, c, d, 36);
    S2(d, e, a, b, c, 37);
    S2(c, d, e, a, b, 38);
    S2(b, c, d, e, a, 39);

    S3(a, b, c, d, e, 40);
    S3(e, a, b, c, d, 41);
    S3(d, e, a, b, c, 42);
    S3(c, d, e, a, b, 43);
    S3(b, c, d, e, a, 44);
    S3(a, b, c, d, e, 45);
    S3(e, a, b, c, d, 46);
    S3(d, e, a, b, c, 47);
    S3(c, d, e, a, b, 48);
    S3(b, c, d, e, a, 49);
    S3(a, b, c, d, e, 50);
    S3(e, a, b, c, d, 51);
    S3(d, e, a, b, c, 52);
    S3(c, d, e, a, b, 53);
    S3(b, c, d, e, a, 54);
    S3(a, b, c, d, e, 55);
    S3(e, a, b, c, d, 56);
    S3(d, e, a, b, c, 57);
    S3(c, d, e, a, b, 58);
    S3(b, c, d, e, a, 59);

    S4(a, b, c, d, e, 60);
    S4(e, a, b, c, d, 61);
    S4(d, e, a, b, c, 62);
    S4(c, d, e, a, b, 63);
    S4(b, c, d, e, a, 64);
    S4(a, b, c, d, e, 65);
    S4(e, a, b, c, d, 66);
    S4(d, e, a, b, c, 67);
    S4(c, d, e, a, b, 68);
    S4(b, c, d, e, a, 69);
    S4(a, b, c, d, e, 70);
    S4(e, a, b, c, d, 71);
    S4(d, e, a, b, c, 72);
    S4(c, d, e, a, b, 73);
    S4(b, c, d, e, a, 74);
    S4(a, b, c, d, e, 75);
    S4(e, a, b, c, d, 76);
    S4(d, e, a, b, c, 77);
    S4(c, d, e, a, b, 78);
    S4(b, c, d, e, a, 79);

    // `result` still holds the words from before the block, and adding them modulo 2^32 chains the
    // blocks.
    result[0] += a;
    result[1] += b;
    result[2] += c;
    result[3] += d;
    result[4] += e;
}

}  // namespace libzq::core
