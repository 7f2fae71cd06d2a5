/*
 * Reads one file into memory and prints its MD5, its SHA-1 and the Base64 of its opening bytes,
 * one labelled line each. Everything works on the same byte vector, so the size check must come
 * before the digest calls, whose length parameters are narrower than size_t. The exit status is 2
 * for a missing argument, 1 for an unreadable or oversized file and 0 otherwise.
 */
#include <core/zq_base/crypto/base64.h>
#include <core/zq_base/crypto/md5.h>
#include <core/zq_base/crypto/sha1.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands.h"

namespace {

void PrintHex(const char* label, const unsigned char* bytes, std::size_t size) {
    std::printf("%-8s", label);
    for (std::size_t i = 0; i < size; ++i) std::printf("%02x", bytes[i]);
    std::printf("\n");
}

// The whole file, or false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::vector<unsigned char>& bytes) {
    ScopedFile file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    unsigned char chunk[1 << 16];
    std::size_t got;
    // A count of 0 means end of file or an error; the ferror check after the loop tells them
    // apart.
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return std::ferror(file.get()) == 0;
}

}  // namespace

int RunHash(const Args& args) {
    if (args.empty()) {
        std::fprintf(stderr, "usage: zq_demo hash FILE\n");
        return 2;
    }
    std::vector<unsigned char> bytes;
    if (!ReadWholeFile(args[0], bytes)) {
        std::fprintf(stderr, "zq_demo: cannot read %s\n", args[0].c_str());
        return 1;
    }
    // SHA-1 takes the whole file in one call, which an int length bounds.
    if (bytes.size() > INT_MAX) {
        std::fprintf(stderr, "zq_demo: %s is larger than 2 GiB\n", args[0].c_str());
        return 1;
    }

    libzq::core::MD5_CTX context;
    libzq::core::ZQCrpytoMD5::MD5Init(&context);
    // The size check above keeps this cast from dropping bits.
    libzq::core::ZQCrpytoMD5::MD5Update(&context, bytes.data(),
                                        static_cast<unsigned int>(bytes.size()));
    unsigned char md5[16];
    libzq::core::ZQCrpytoMD5::MD5Final(md5, &context);
    PrintHex("md5", md5, sizeof md5);

    unsigned char sha1[20];
    libzq::core::ZQCryptoSha1::calc(bytes.data(), static_cast<int>(bytes.size()), sha1);
    PrintHex("sha1", sha1, sizeof sha1);

    // At most 48 bytes, which Base64 turns into 64 characters without padding, since 48 is a
    // multiple of 3.
    unsigned long len = bytes.size() < 48 ? bytes.size() : 48;
    char* base64 = libzq::core::ZQCrpytoBASE64::base64encode(bytes.data(), &len);
    std::printf("%-8s%s\n", "base64", base64 ? base64 : "");
    // A null result was printed as empty text, and free accepts null.
    std::free(base64);
    return 0;
}
