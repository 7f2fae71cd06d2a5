// Both SHA-1 kernels, the portable one and the one on the CPU's SHA extensions,
// give the same digests as OpenSSL.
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

struct Kernel {
    const char* name;
    blocks::BlocksFunction function;
};

std::vector<Kernel> Kernels() {
    std::vector<Kernel> kernels{{"portable", &blocks::PortableBlocks}};
    // HardwareBlocks gives null where the CPU lacks the extensions, and the list then holds the
    // portable kernel alone.
    if (blocks::BlocksFunction hardware = blocks::HardwareBlocks()) {
        kernels.push_back({"SHA extensions", hardware});
    }
    return kernels;
}

TEST(Sha1KernelsTest, CalcUsesTheHardwareKernelWhereThereIsOne) {
    const blocks::BlocksFunction hardware = blocks::HardwareBlocks();
    EXPECT_EQ(blocks::BestBlocks(), hardware ? hardware : &blocks::PortableBlocks);
    // The skip comes after the check, so the choice of kernel is tested on either sort of CPU and
    // the log still tells when only one kernel ran.
    if (!hardware) GTEST_SKIP() << "this CPU has no SHA extensions; only the portable kernel ran";
}

TEST(Sha1KernelsTest, EveryKernelMatchesOpenSsl) {
    std::mt19937_64 rng(20240504);
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    // The modulo gives 0 to 1048575, so these lengths run from 301 to 1048876.
    for (int i = 0; i < 12; ++i) lengths.push_back(301 + rng() % (std::size_t{1} << 20));
    for (std::size_t length : lengths) {
        SCOPED_TRACE(length);
        const std::vector<unsigned char> message = zq_test::RandomBytes(rng, length);
        const std::string expected = zq_test::OpenSslSha1(message.data(), length);
        for (const Kernel& kernel : Kernels()) {
            // The second trace names the kernel, since both are checked at the same length.
            SCOPED_TRACE(kernel.name);
            EXPECT_EQ(Sha1With(kernel.function, message), expected);
        }
    }
}

}  // namespace
