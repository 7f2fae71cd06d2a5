// Many threads hashing and coding at once, the first calls among them (which
// pick the CPU's kernels) included, agree with one thread's results.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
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

// MD5, SHA-1 and the Base64 round trip of `text`, as one string.
std::string Results(const std::string& text) {
    // MD5Update takes a non-const pointer, so it gets a private copy, and the text shared by the
    // threads goes only to functions that take const data.
    std::string copy = text;
    MD5_CTX context;
    ZQCrpytoMD5::MD5Init(&context);
    ZQCrpytoMD5::MD5Update(&context, reinterpret_cast<unsigned char*>(copy.data()),
                           static_cast<unsigned int>(copy.size()));
    unsigned char md5[16];
    ZQCrpytoMD5::MD5Final(md5, &context);

    unsigned char sha1[20];
    ZQCryptoSha1::calc(text.data(), static_cast<int>(text.size()), sha1);

    // One variable carries the raw size into base64encode, the encoded length out of it and then
    // the decoded size out of base64decode, so it measures the decoded bytes only after the second
    // call.
    unsigned long len = text.size();
    char* encoded =
        ZQCrpytoBASE64::base64encode(reinterpret_cast<const unsigned char*>(text.data()), &len);
    unsigned char* decoded = ZQCrpytoBASE64::base64decode(encoded, &len);
    std::string round_trip(reinterpret_cast<const char*>(decoded), len);
    std::free(encoded);
    std::free(decoded);
    return zq_test::Hex(md5, 16) + zq_test::Hex(sha1, 20) + round_trip;
}

TEST(CryptoConcurrencyTest, ThreadsShareNothing) {
    const std::string text(5000, 'z');
    std::vector<std::string> results(8);
    std::vector<std::thread> threads;
    // The vector has its full size before the first thread starts and isn't resized, so the
    // references stay valid, and each thread writes only its own element without a lock.
    for (std::string& result : results) {
        threads.emplace_back([&text, &result] {
            for (int i = 0; i < 20; ++i) result = Results(text);
        });
    }
    for (std::thread& thread : threads) thread.join();
    // OpenSSL's digests and the text are joined in the order Results uses. The main thread makes
    // no library call of its own, which leaves the first calls to the racing threads.
    const std::string expected = zq_test::OpenSslMd5(text.data(), text.size()) +
                                 zq_test::OpenSslSha1(text.data(), text.size()) + text;
    for (const std::string& result : results) EXPECT_EQ(result, expected);
}

}  // namespace
