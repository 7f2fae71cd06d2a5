// The SHA-1 kernels: the portable one gives OpenSSL's digests, and the one on
// the CPU's SHA extensions, where there is one, the portable one's.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/zq_base/crypto/sha1.h"
#include "core/zq_base/crypto/sha1_blocks.h"
#include "reference.h"

namespace {

namespace blocks = libzq::core::sha1_blocks;

// Passing the kernel to Calc goes around the choice BestBlocks makes, so the portable one is
// tested on a CPU with SHA extensions too.
std::string Sha1With(blocks::BlocksFunction kernel, const std::vector<unsigned char>& message) {
    unsigned char digest[20];
    blocks::Calc(kernel, message.data(), static_cast<int>(message.size()), digest);
    return zq_test::Hex(digest, 20);
}

// Every length up to a few blocks past the padding's edge cases, then long ones.
std::vector<std::vector<unsigned char>> Messages() {
    std::mt19937_64 rng(20240504);
    std::vector<std::vector<unsigned char>> messages;
    for (std::size_t n = 0; n <= 300; ++n) messages.push_back(zq_test::RandomBytes(rng, n));
    for (int i = 0; i < 12; ++i) {
        messages.push_back(zq_test::RandomBytes(rng, 301 + rng() % (std::size_t{1} << 20)));
    }
    return messages;
}

TEST(Sha1KernelsTest, PortableKernelMatchesOpenSsl) {
    for (const std::vector<unsigned char>& message : Messages()) {
        SCOPED_TRACE(message.size());
        EXPECT_EQ(Sha1With(&blocks::PortableBlocks, message),
                  zq_test::OpenSslSha1(message.data(), message.size()));
    }
}

TEST(Sha1KernelsTest, HardwareKernelMatchesThePortableOne) {
    const blocks::BlocksFunction hardware = blocks::HardwareBlocks();
    if (hardware == nullptr) GTEST_SKIP() << "this CPU has no SHA extensions";
    for (const std::vector<unsigned char>& message : Messages()) {
        SCOPED_TRACE(message.size());
        EXPECT_EQ(Sha1With(hardware, message), Sha1With(&blocks::PortableBlocks, message));
    }
}

}  // namespace
