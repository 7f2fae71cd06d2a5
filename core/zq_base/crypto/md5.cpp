/*
 * Computes an MD5 digest piece by piece over a caller's context, which holds the chaining words, a
 * 64-bit bit count and a buffer for an unfinished block. MD5Init has to run first. MD5Update then
 * adds input and passes each completed block to MD5Transform, keeping the rest in the buffer for
 * the next call. MD5Final sends the padding and the length through the same MD5Update, writes the
 * digest and zeroes the context, so the next message needs a new MD5Init.
 */
#include "core/zq_base/crypto/md5.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "core/zq_base/support/byte_order.h"

namespace libzq::core {
namespace {

// The language zeroes the 63 bytes not listed. MD5Final takes 1 to 64 bytes from the front, so the
// marker byte is part of every padding.
const unsigned char PADDING[64] = {0x80};

using support::LoadLittleEndian32;
using support::StoreLittleEndian32;

// The four rounds of RFC 1321. F and I are rewritten into forms with one
// operation fewer on the critical path; G is split into two terms that do not
// overlap in bits, so its half that does not depend on b is added early.
#define MD5_F(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define MD5_H(b, c, d) ((b) ^ (c) ^ (d))
#define MD5_I(b, c, d) ((c) ^ ((b) | ~(d)))

// Expands to two statements, so it cannot be the body of an unbraced `if` or loop, and it reads
// `block` from the scope around it.
#define MD5_STEP(f, a, b, c, d, k, s, t)                         \
    a += f(b, c, d) + LoadLittleEndian32(block + 4 * (k)) + (t); \
    a = std::rotl(a, s) + (b)

// Adding the halves gives the same result as OR because no carry can arise: with b = 1100, c =
// 1010 and d = 0110 in binary they are 1000 and 0100, and the sum is 1100. Both must be in `a`
// before the rotation.
#define MD5_STEP_G(a, b, c, d, k, s, t)                            \
    a += ((c) & ~(d)) + LoadLittleEndian32(block + 4 * (k)) + (t); \
    a += (b) & (d);                                                \
    a = std::rotl(a, s) + (b)

#define FF(a, b, c, d, k, s, t) MD5_STEP(MD5_F, a, b, c, d, k, s, t)
#define GG(a, b, c, d, k, s, t) MD5_STEP_G(a, b, c, d, k, s, t)
#define HH(a, b, c, d, k, s, t) MD5_STEP(MD5_H, a, b, c, d, k, s, t)
#define II(a, b, c, d, k, s, t) MD5_STEP(MD5_I, a, b, c, d, k, s, t)

// One 64-byte block into the four chaining words, the 64 steps written out.
void MD5Transform(unsigned int* state, const unsigned char* block) {
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    // The values stay in place and the argument lists rotate: the steps overwrite a, d, c, b and
    // then a again. Sixteen steps are four full turns, so each round starts with a.
    FF(a, b, c, d, 0, 7, 0xd76aa478u);
    FF(d, a, b, c, 1, 12, 0xe8c7b756u);
    FF(c, d, a, b, 2, 17, 0x242070dbu);
    FF(b, c, d, a, 3, 22, 0xc1bdceeeu);
    FF(a, b, c, d, 4, 7, 0xf57c0fafu);
    FF(d, a, b, c, 5, 12, 0x4787c62au);
    FF(c, d, a, b, 6, 17, 0xa8304613u);
    FF(b, c, d, a, 7, 22, 0xfd469501u);
    FF(a, b, c, d, 8, 7, 0x698098d8u);
    FF(d, a, b, c, 9, 12, 0x8b44f7afu);
    FF(c, d, a, b, 10, 17, 0xffff5bb1u);
    FF(b, c, d, a, 11, 22, 0x895cd7beu);
    FF(a, b, c, d, 12, 7, 0x6b901122u);
    FF(d, a, b, c, 13, 12, 0xfd987193u);
    FF(c, d, a, b, 14, 17, 0xa679438eu);
    FF(b, c, d, a, 15, 22, 0x49b40821u);

    // This round takes message word (5i + 1) mod 16 at its step i: 1, 6, 11, 0 and so on. The next
    // takes (3i + 5) mod 16 and the last 7i mod 16.
    GG(a, b, c, d, 1, 5, 0xf61e2562u);
    GG(d, a, b, c, 6, 9, 0xc040b340u);
    GG(c, d, a, b, 11, 14, 0x265e5a51u);
    GG(b, c, d, a, 0, 20, 0xe9b6c7aau);
    GG(a, b, c, d, 5, 5, 0xd62f105du);
    GG(d, a, b, c, 10, 9, 0x02441453u);
    GG(c, d, a, b, 15, 14, 0xd8a1e681u);
    GG(b, c, d, a, 4, 20, 0xe7d3fbc8u);
    GG(a, b, c, d, 9, 5, 0x21e1cde6u);
    GG(d, a, b, c, 14, 9, 0xc33707d6u);
    GG(c, d, a, b, 3, 14, 0xf4d50d87u);
    GG(b, c, d, a, 8, 20, 0x455a14edu);
    GG(a, b, c, d, 13, 5, 0xa9e3e905u);
    GG(d, a, b, c, 2, 9, 0xfcefa3f8u);
    GG(c, d, a, b, 7, 14, 0x676f02d9u);
    GG(b, c, d, a, 12, 20, 0x8d2a4c8au);

    HH(a, b, c, d, 5, 4, 0xfffa3942u);
    HH(d, a, b, c, 8, 11, 0x8771f681u);
    HH(c, d, a, b, 11, 16, 0x6d9d6122u);
    HH(b, c, d, a, 14, 23, 0xfde5380cu);
    HH(a, b, c, d, 1, 4, 0xa4beea44u);
    HH(d, a, b, c, 4, 11, 0x4bdecfa9u);
    HH(c, d, a, b, 7, 16, 0xf6bb4b60u);
    HH(b, c, d, a, 10, 23, 0xbebfbc70u);
    HH(a, b, c, d, 13, 4, 0x289b7ec6u);
    HH(d, a, b, c, 0, 11, 0xeaa127fau);
    HH(c, d, a, b, 3, 16, 0xd4ef3085u);
    HH(b, c, d, a, 6, 23, 0x04881d05u);
    HH(a, b, c, d, 9, 4, 0xd9d4d039u);
    HH(d, a, b, c, 12, 11, 0xe6db99e5u);
    HH(c, d, a, b, 15, 16, 0x1fa27cf8u);
    HH(b, c, d, a, 2, 23, 0xc4ac5665u);

    II(a, b, c, d, 0, 6, 0xf4292244u);
    II(d, a, b, c, 7, 10, 0x432aff97u);
    II(c, d, a, b, 14, 15, 0xab9423a7u);
    II(b, c, d, a, 5, 21, 0xfc93a039u);
    II(a, b, c, d, 12, 6, 0x655b59c3u);
    II(d, a, b, c, 3, 10, 0x8f0ccc92u);
    II(c, d, a, b, 10, 15, 0xffeff47du);
    II(b, c, d, a, 1, 21, 0x85845dd1u);
    II(a, b, c, d, 8, 6, 0x6fa87e4fu);
    II(d, a, b, c, 15, 10, 0xfe2ce6e0u);
    II(c, d, a, b, 6, 15, 0xa3014314u);
    II(b, c, d, a, 13, 21, 0x4e0811a1u);
    II(a, b, c, d, 4, 6, 0xf7537e82u);
    II(d, a, b, c, 11, 10, 0xbd3af235u);
    II(c, d, a, b, 2, 15, 0x2ad7d2bbu);
    II(b, c, d, a, 9, 21, 0xeb86d391u);

    // The words from before the block are added back, modulo 2^32, which chains one block to the
    // next.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

#undef FF
#undef GG
#undef HH
#undef II
#undef MD5_STEP
#undef MD5_STEP_G
#undef MD5_F
#undef MD5_H
#undef MD5_I

}  // namespace

// The buffer is left as it is: with a count of 0 its bytes are written before they are read.
void ZQCrpytoMD5::MD5Init(MD5_CTX* context) {
    context->count[0] = context->count[1] = 0;
    context->state[0] = 0x67452301u;
    context->state[1] = 0xefcdab89u;
    context->state[2] = 0x98badcfeu;
    context->state[3] = 0x10325476u;
}

void ZQCrpytoMD5::MD5Update(MD5_CTX* context, unsigned char* input, unsigned int inputLen) {
    // Bytes waiting in the buffer, 0 to 63, read before the count moves on. After 70 bytes
    // count[0] is 560, and 560 >> 3 = 70 leaves 6.
    unsigned int index = (context->count[0] >> 3) & 0x3F;

    const unsigned int bits = inputLen << 3;
    // Unsigned addition wraps, so a sum below the addend means a carry into the high word.
    if ((context->count[0] += bits) < bits) context->count[1]++;
    // The three bits that `inputLen << 3` shifts out belong to the high word: 0x20000000 bytes
    // give bits = 0 and add 1 here.
    context->count[1] += inputLen >> 29;

    const unsigned int partLen = 64 - index;
    unsigned int i = 0;
    // With 60 bytes waiting and 100 coming in, 4 complete the buffer, 64 are hashed in place and
    // the last 32 go to the buffer's start.
    if (inputLen >= partLen) {
        std::memcpy(&context->buffer[index], input, partLen);
        MD5Transform(context->state, context->buffer);
        // Whole blocks go straight from the input, not through the buffer.
        for (i = partLen; i + 63 < inputLen; i += 64) MD5Transform(context->state, &input[i]);
        index = 0;
    }
    // A null input comes only with a length of 0, and memcpy must not see it.
    if (inputLen > i) std::memcpy(&context->buffer[index], &input[i], inputLen - i);
}

void ZQCrpytoMD5::MD5Final(unsigned char* digest, MD5_CTX* context) {
    unsigned char bits[8];
    // The count is saved before the padding, because MD5Update counts the padding bytes too.
    StoreLittleEndian32(bits, context->count[0]);
    StoreLittleEndian32(bits + 4, context->count[1]);

    const unsigned int index = (context->count[0] >> 3) & 0x3f;
    // Pads up to 56 bytes modulo 64, which leaves 8 for the length. An index of 55 takes 1 byte;
    // 56 takes 64, and the length then ends the following block.
    const unsigned int padLen = (index < 56) ? (56 - index) : (120 - index);
    // The cast is sound because MD5Update only reads its input.
    MD5Update(context, const_cast<unsigned char*>(PADDING), padLen);
    // These 8 bytes complete a block, so the last transform runs inside this call and the state is
    // final after it.
    MD5Update(context, bits, 8);

    for (int k = 0; k < 4; ++k) StoreLittleEndian32(digest + 4 * k, context->state[k]);
    std::memset(context, 0, sizeof *context);
}

}  // namespace libzq::core
