/*
 * Checks SHA-1 at two levels. Through calc, by way of the Sha1Hex helpers, it compares published
 * digests and covers null data and negative lengths. Below that it calls innerHash directly on an
 * 80-word array, whose first 16 words are the block and whose rest innerHash fills in.
 */
#include "core/zq_base/crypto/sha1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "reference.h"

namespace {

using libzq::core::ZQCryptoSha1;

// This overload passes pointer and signed length on as they are, which lets tests hand over null
// or a negative length.
std::string Sha1Hex(const void* data, int length) {
    unsigned char digest[20];
    ZQCryptoSha1::calc(data, length, digest);
    return zq_test::Hex(digest, sizeof digest);
}

std::string Sha1Hex(const std::string& message) {
    return Sha1Hex(message.data(), static_cast<int>(message.size()));
}

constexpr const char* kEmptyDigest = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

TEST(Sha1Test, Fips180Examples) {
    const struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", kEmptyDigest},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopq"
         "rlmnopqrsmnopqrstnopqrstu",
         "a49b2446a02c645bf419f995b67091253a04a259"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& c : cases) {
        // The trace is cut to 20 characters so that a failure doesn't print a million letters.
        SCOPED_TRACE(c.message.substr(0, 20));
        EXPECT_EQ(Sha1Hex(c.message), c.digest);
    }
}

TEST(Sha1Test, NullDataWithZeroLengthIsTheEmptyMessage) {
    EXPECT_EQ(Sha1Hex(nullptr, 0), kEmptyDigest);
}

TEST(Sha1Test, NegativeLengthReadsNothingAndGivesTheEmptyDigest) {
    // One readable byte: a read past it or before it is caught by AddressSanitizer.
    const unsigned char one = 'x';
    // The last value is the smallest int, written as a difference because 2147483648 doesn't fit
    // an int.
    for (int length : {-1, -64, -2147483647 - 1}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(Sha1Hex(&one, length), kEmptyDigest);
        EXPECT_EQ(Sha1Hex(nullptr, length), kEmptyDigest);
    }
}

// The last block of "abc", as calc builds it: the message, 0x80, zeros, the bit count.
void AbcBlock(unsigned int* w) {
    std::memset(w, 0, 80 * sizeof *w);
    // The bytes 61 62 63 are the letters, first one highest, followed by the 0x80 marker. The
    // count in the last word is 3 * 8 = 24 bits.
    w[0] = 0x61626380u;
    w[15] = 24;
}

TEST(Sha1Test, InnerHashAdvancesTheStateByOneBlock) {
    // These are SHA-1's standard starting words. The message fills a single block, so the state
    // after one call is already the digest of "abc" listed in the examples above.
    unsigned int state[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    unsigned int w[80];
    AbcBlock(w);
    libzq::core::innerHash(state, w);
    const unsigned int abc[5] = {0xa9993e36u, 0x4706816au, 0xba3e2571u, 0x7850c26cu, 0x9cd0d89du};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(state[k], abc[k]) << "word " << k;
}

TEST(Sha1Test, InnerHashKeepsTheBlockAndFillsTheSchedule) {
    unsigned int w[80];
    // The pattern makes a schedule word that innerHash left unset show up as a mismatch. The next
    // loop overwrites the first 16 words with the block.
    for (int t = 0; t < 80; ++t) w[t] = 0xDEAD0000u + static_cast<unsigned int>(t);
    for (int t = 0; t < 16; ++t) w[t] = 0x01000193u * static_cast<unsigned int>(t + 1);
    unsigned int block[16];
    std::memcpy(block, w, sizeof block);

    unsigned int state[5] = {1, 2, 3, 4, 5};
    libzq::core::innerHash(state, w);

    EXPECT_EQ(std::memcmp(w, block, sizeof block), 0);
    for (int t = 16; t < 80; ++t) {
        const unsigned int x = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];
        // The expected word is x rotated left by one bit, so 0x80000001 would become 0x00000003.
        EXPECT_EQ(w[t], (x << 1) | (x >> 31)) << "w[" << t << "]";
    }
}

}  // namespace
