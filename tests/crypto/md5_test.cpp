/*
 * Checks the MD5 interface against published digests and looks into the context between its calls.
 * A digest takes MD5Init, then updates if there is input, then MD5Final, and Md5Hex wraps that
 * sequence for tests that need only the result. The others hold the context themselves, to see
 * that it is cleared at the end, that empty input leaves it alone and that its bit count carries
 * over.
 */
#include "core/zq_base/crypto/md5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "reference.h"

namespace {

using libzq::core::MD5_CTX;
using libzq::core::ZQCrpytoMD5;

// The const_cast is needed because MD5Update takes a non-const pointer. InputIsOnlyRead checks
// that the bytes stay unchanged.
std::string Md5Hex(const std::string& message) {
    MD5_CTX context;
    ZQCrpytoMD5::MD5Init(&context);
    ZQCrpytoMD5::MD5Update(&context,
                           reinterpret_cast<unsigned char*>(const_cast<char*>(message.data())),
                           static_cast<unsigned int>(message.size()));
    unsigned char digest[16];
    ZQCrpytoMD5::MD5Final(digest, &context);
    return zq_test::Hex(digest, sizeof digest);
}

TEST(Md5Test, Rfc1321TestSuite) {
    // Padding needs at least 9 bytes, so the 62-byte message spills into a second block, as does
    // the 80-byte one, which is longer than a block by itself.
    const struct {
        const char* message;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
         "0",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(Md5Hex(c.message), c.digest);
    }
}

TEST(Md5Test, InitThenFinalIsTheEmptyMessageAndLeavesTheContextZero) {
    MD5_CTX context;
    // Filling the context with junk first shows that MD5Init sets whatever the digest depends on.
    std::memset(&context, 0xA5, sizeof context);
    ZQCrpytoMD5::MD5Init(&context);
    unsigned char digest[16];
    ZQCrpytoMD5::MD5Final(digest, &context);
    EXPECT_EQ(zq_test::Hex(digest, 16), "d41d8cd98f00b204e9800998ecf8427e");

    const MD5_CTX zero{};
    EXPECT_EQ(std::memcmp(&context, &zero, sizeof context), 0);
}

TEST(Md5Test, ContextIsAllZeroAfterFinalWhateverWasBuffered) {
    // With 55 bytes the 0x80 marker and the 8-byte count just fill the block, 55 + 1 + 8 = 64.
    // From 56 on the padding needs another block, 64 leaves no partial block, and 100 leaves 36
    // bytes after a full one.
    for (unsigned int length : {1u, 55u, 56u, 63u, 64u, 100u}) {
        SCOPED_TRACE(length);
        std::string message(length, 'x');
        MD5_CTX context;
        ZQCrpytoMD5::MD5Init(&context);
        ZQCrpytoMD5::MD5Update(&context, reinterpret_cast<unsigned char*>(message.data()), length);
        unsigned char digest[16];
        ZQCrpytoMD5::MD5Final(digest, &context);
        const MD5_CTX zero{};
        EXPECT_EQ(std::memcmp(&context, &zero, sizeof context), 0);
    }
}

TEST(Md5Test, EmptyUpdateLeavesTheContextUnchanged) {
    MD5_CTX context;
    ZQCrpytoMD5::MD5Init(&context);
    unsigned char text[] = "part of a block";
    // Without the terminating zero this is 15 bytes, so the context holds a partial block that an
    // empty update could disturb.
    ZQCrpytoMD5::MD5Update(&context, text, sizeof text - 1);
    const MD5_CTX before = context;
    ZQCrpytoMD5::MD5Update(&context, nullptr, 0);
    ZQCrpytoMD5::MD5Update(&context, text, 0);
    EXPECT_EQ(std::memcmp(&context, &before, sizeof context), 0);
}

TEST(Md5Test, InputIsOnlyRead) {
    // 200 bytes are three whole blocks and 8 bytes over.
    std::string message(200, 'q');
    const std::string copy = message;
    Md5Hex(message);
    EXPECT_EQ(message, copy);
}

TEST(Md5Test, CountsBitsPastTheLowWord) {
    // 2^29 bytes are 2^32 bits: the low count word wraps into the high one.
    MD5_CTX context;
    // MD5Init has to come first, since it resets the count that is set by hand next.
    ZQCrpytoMD5::MD5Init(&context);
    context.count[0] = 0xFFFFFFF8u;  // as if 2^29 - 1 bytes had been taken in
    unsigned char byte = 0;
    ZQCrpytoMD5::MD5Update(&context, &byte, 1);
    EXPECT_EQ(context.count[0], 0u);
    EXPECT_EQ(context.count[1], 1u);
    // A second byte shows that the carry happens once, at the wrap, and that the low word goes on
    // from zero.
    ZQCrpytoMD5::MD5Update(&context, &byte, 1);
    EXPECT_EQ(context.count[0], 8u);
    EXPECT_EQ(context.count[1], 1u);
}

}  // namespace
