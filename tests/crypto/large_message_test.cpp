// A message of 2^29 bytes: its bit count, 2^32, needs the high word of the
// length field (SHA-1's w[14], MD5's count[1]).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "core/zq_base/crypto/md5.h"
#include "core/zq_base/crypto/sha1.h"
#include "reference.h"

namespace {

constexpr std::size_t kSize = std::size_t{1} << 29;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

TEST(LargeMessageTest, DigestsOfHalfAGibibyteOfZerosMatchOpenSsl) {
    // calloc hands back untouched zero pages, so the one buffer costs little memory.
    std::unique_ptr<unsigned char, FreeDeleter> zeros(
        static_cast<unsigned char*>(std::calloc(kSize, 1)));
    ASSERT_NE(zeros, nullptr);

    unsigned char sha1[20];
    libzq::core::ZQCryptoSha1::calc(zeros.get(), static_cast<int>(kSize), sha1);
    EXPECT_EQ(zq_test::Hex(sha1, 20), zq_test::OpenSslSha1(zeros.get(), kSize));

#if !defined(ZQ_TEST_SANITIZED)
    // Instrumented, MD5 over 512 MiB takes several seconds; the plain build covers it.
    libzq::core::MD5_CTX context;
    libzq::core::ZQCrpytoMD5::MD5Init(&context);
    libzq::core::ZQCrpytoMD5::MD5Update(&context, zeros.get(), static_cast<unsigned int>(kSize));
    EXPECT_EQ(context.count[0], 0u);
    EXPECT_EQ(context.count[1], 1u);
    unsigned char md5[16];
    libzq::core::ZQCrpytoMD5::MD5Final(md5, &context);
    EXPECT_EQ(zq_test::Hex(md5, 16), zq_test::OpenSslMd5(zeros.get(), kSize));
#endif
}

}  // namespace
