// The library's MD5, SHA-1 and Base64 against OpenSSL's, over random messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/zq_base/crypto/base64.h"
#include "core/zq_base/crypto/md5.h"
#include "core/zq_base/crypto/sha1.h"
#include "reference.h"

namespace {

using libzq::core::MD5_CTX;
using libzq::core::ZQCrpytoBASE64;
using libzq::core::ZQCrpytoMD5;
using libzq::core::ZQCryptoSha1;

// Every length up to 300, then random ones up to 1 MiB.
std::vector<std::size_t> TestLengths(std::mt19937_64& rng) {
    // The list holds 326 lengths: 301 short ones, 24 random ones and the 1 MiB maximum.
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    // Both bounds are inclusive. The range starts just past the short lengths, and the maximum is
    // added by hand below because a random draw would rarely hit it.
    std::uniform_int_distribution<std::size_t> any(301, std::size_t{1} << 20);
    for (int i = 0; i < 24; ++i) lengths.push_back(any(rng));
    lengths.push_back(std::size_t{1} << 20);
    return lengths;
}

// MD5 with the message cut into random pieces, 0-byte pieces among them.
std::string Md5InPieces(std::vector<unsigned char>& message, std::mt19937_64& rng) {
    std::uniform_int_distribution<std::size_t> piece(0, 200);
    MD5_CTX context;
    ZQCrpytoMD5::MD5Init(&context);
    // An empty message skips the loop, so its digest comes from MD5Init and MD5Final alone.
    for (std::size_t at = 0; at < message.size();) {
        // The first draw only decides whether the piece is empty, which happens for multiples of
        // 8, and a second draw gives the size. An empty piece leaves the position where it was,
        // and the next round draws again.
        std::size_t size = std::min(message.size() - at, piece(rng) % 8 == 0 ? 0 : piece(rng));
        // About one piece in 64 is made long instead, so that a single call gets many whole
        // blocks: 70000 bytes are 1093 blocks of 64 and 48 bytes more.
        if (rng() % 64 == 0) size = std::min(message.size() - at, std::size_t{70000});
        ZQCrpytoMD5::MD5Update(&context, message.data() + at, static_cast<unsigned int>(size));
        at += size;
    }
    unsigned char digest[16];
    ZQCrpytoMD5::MD5Final(digest, &context);
    return zq_test::Hex(digest, 16);
}

// The message is a non-const reference only because MD5Update takes a non-const pointer.
std::string Md5InOneCall(std::vector<unsigned char>& message) {
    MD5_CTX context;
    ZQCrpytoMD5::MD5Init(&context);
    ZQCrpytoMD5::MD5Update(&context, message.data(), static_cast<unsigned int>(message.size()));
    unsigned char digest[16];
    ZQCrpytoMD5::MD5Final(digest, &context);
    return zq_test::Hex(digest, 16);
}

TEST(DifferentialTest, Md5MatchesOpenSsl) {
    // The fixed seed makes a failing length repeatable. Lengths, bytes and cuts all draw from this
    // one generator, so an added draw changes the messages after it.
    std::mt19937_64 rng(20240501);
    for (std::size_t length : TestLengths(rng)) {
        SCOPED_TRACE(length);
        std::vector<unsigned char> message = zq_test::RandomBytes(rng, length);
        const std::string expected = zq_test::OpenSslMd5(message.data(), length);
        EXPECT_EQ(Md5InOneCall(message), expected);
        EXPECT_EQ(Md5InPieces(message, rng), expected);
    }
}

TEST(DifferentialTest, Sha1MatchesOpenSsl) {
    std::mt19937_64 rng(20240502);
    for (std::size_t length : TestLengths(rng)) {
        SCOPED_TRACE(length);
        const std::vector<unsigned char> message = zq_test::RandomBytes(rng, length);
        unsigned char digest[20];
        // The cast to int keeps the value, since no length is above 1 MiB.
        ZQCryptoSha1::calc(message.data(), static_cast<int>(length), digest);
        EXPECT_EQ(zq_test::Hex(digest, 20), zq_test::OpenSslSha1(message.data(), length));
    }
}

// The library's Base64 buffers are released with free, so a plain unique_ptr, which calls delete,
// would not match.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

TEST(DifferentialTest, Base64MatchesOpenSslAndRoundTrips) {
    std::mt19937_64 rng(20240503);
    for (std::size_t length : TestLengths(rng)) {
        if (length == 0) continue;  // the encoder's null result, tested on its own
        SCOPED_TRACE(length);
        const std::vector<unsigned char> message = zq_test::RandomBytes(rng, length);
        unsigned long len = length;
        std::unique_ptr<char, FreeDeleter> text(ZQCrpytoBASE64::base64encode(message.data(), &len));
        ASSERT_NE(text, nullptr);
        // Each group of three bytes, full or begun, gives four characters: 301 bytes make 101
        // groups and 404 characters.
        ASSERT_EQ(len, 4 * ((length + 2) / 3));
        EXPECT_EQ(std::string(text.get(), len), zq_test::OpenSslBase64(message.data(), length));

        // Zero goes in, so the decoder has to find the end of the text without being told its
        // length.
        unsigned long decoded_len = 0;
        std::unique_ptr<unsigned char, FreeDeleter> decoded(
            ZQCrpytoBASE64::base64decode(text.get(), &decoded_len));
        ASSERT_NE(decoded, nullptr);
        // The size has to be settled first, because the comparison below reads as many decoded
        // bytes as the message has.
        ASSERT_EQ(decoded_len, length);
        EXPECT_TRUE(std::equal(message.begin(), message.end(), decoded.get()));
    }
}

}  // namespace
