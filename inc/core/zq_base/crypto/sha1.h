#ifndef ZQ_BASE_CRYPTO_SHA1_H
#define ZQ_BASE_CRYPTO_SHA1_H

#include "core/zq_base/export.h"

namespace libzq::core {

// SHA-1 (FIPS 180-4) of one block of memory.
class ZQ_EXPORT ZQCryptoSha1 {
public:
    // Writes the 20-byte SHA-1 of the `length` bytes at `data` to `digest`.
    // `data` may be null when `length` is 0. A negative `length` reads no input
    // and writes the digest of the empty message. Nothing allocates; any number
    // of threads may call at once.
    static void calc(void const* data, int length, unsigned char* digest);
};

// One SHA-1 block. `w` holds 80 words: w[0] to w[15] are the block's 16 words,
// already read from the message's big-endian bytes as numbers; they are left as
// they are, and w[16] to w[79] are overwritten with the expanded schedule. The
// block's result is added into the five words at `result` (the chaining state).
ZQ_EXPORT void innerHash(unsigned int* result, unsigned int* w);

}  // namespace libzq::core

#endif  // ZQ_BASE_CRYPTO_SHA1_H
