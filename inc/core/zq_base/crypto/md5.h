#ifndef ZQ_BASE_CRYPTO_MD5_H
#define ZQ_BASE_CRYPTO_MD5_H

#include "core/zq_base/export.h"

namespace libzq::core {

// The running state of one MD5 computation (RFC 1321). A plain record the caller
// owns: it holds no pointer and needs no clean-up beyond MD5Final.
struct MD5_CTX {
    unsigned int state[4];     // chaining values A, B, C, D
    unsigned int count[2];     // message length in bits, modulo 2^64, low word first
    unsigned char buffer[64];  // bytes of the incomplete block; (count[0] >> 3) % 64 are valid
};

// MD5 of a message passed in pieces: MD5Init, any number of MD5Update calls
// (none included), then MD5Final. Nothing allocates and nothing is checked: the
// caller passes a valid context, readable input and a 16-byte digest buffer.
// One context is used by one thread at a time; distinct contexts are independent.
class ZQ_EXPORT ZQCrpytoMD5 {
public:
    // Starts a message: count and state are reset, buffer is not touched.
    static void MD5Init(MD5_CTX* context);

    // Takes in the next `inputLen` bytes of the message. `input` is only read
    // and may be null when `inputLen` is 0. Longer messages go in several calls.
    static void MD5Update(MD5_CTX* context, unsigned char* input, unsigned int inputLen);

    // Pads the message, writes its 16-byte digest to `digest` and sets every
    // byte of the context to 0; MD5Init starts the next message.
    static void MD5Final(unsigned char* digest, MD5_CTX* context);
};

}  // namespace libzq::core

#endif  // ZQ_BASE_CRYPTO_MD5_H
