/*
 * Gives the tests expected values as strings, digests in lowercase hex through Hex, so that a
 * plain comparison prints both sides when it fails. Random bytes come from the caller's generator,
 * so the caller's seed fixes the messages.
 */
#ifndef ZQ_TESTS_CRYPTO_REFERENCE_H
#define ZQ_TESTS_CRYPTO_REFERENCE_H

// Hex printing, random messages and OpenSSL's digests and encoding, to compare with.

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace zq_test {

inline std::string Hex(const unsigned char* bytes, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < size; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    return hex;
}

inline std::vector<unsigned char> RandomBytes(std::mt19937_64& rng, std::size_t size) {
    std::vector<unsigned char> bytes(size);
    // Each byte takes one draw and keeps its low 8 bits.
    for (auto& b : bytes) b = static_cast<unsigned char>(rng());
    return bytes;
}

inline std::string OpenSslDigest(const EVP_MD* md, const void* data, std::size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_size = 0;
    // The failure text can't equal a hex digest, so the comparing test fails and shows it.
    if (EVP_Digest(data, size, digest, &digest_size, md, nullptr) != 1) return "EVP_Digest failed";
    return Hex(digest, digest_size);
}

inline std::string OpenSslMd5(const void* data, std::size_t size) {
    return OpenSslDigest(EVP_md5(), data, size);
}

inline std::string OpenSslSha1(const void* data, std::size_t size) {
    return OpenSslDigest(EVP_sha1(), data, size);
}

inline std::string OpenSslBase64(const unsigned char* data, std::size_t size) {
    // The extra character is for the zero that EVP_EncodeBlock writes at the end. For 4 bytes that
    // is 4 * 2 + 1 = 9, cut to 8 below.
    std::string text(4 * ((size + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data,
                                        static_cast<int>(size));
    text.resize(static_cast<std::size_t>(written));
    return text;
}

}  // namespace zq_test

#endif  // ZQ_TESTS_CRYPTO_REFERENCE_H
