// MD5 fed in pieces whose sizes the input chooses must equal MD5 of the whole in one piece.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/zq_base/crypto/md5.h"

using libzq::core::MD5_CTX;
using libzq::core::ZQCrpytoMD5;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte seeds the piece sizes; the rest is the message.
    unsigned seed = data[0];
    std::vector<unsigned char> message(data + 1, data + size);

    unsigned char whole[16];
    MD5_CTX context;
    ZQCrpytoMD5::MD5Init(&context);
    ZQCrpytoMD5::MD5Update(&context, message.data(), static_cast<unsigned>(message.size()));
    ZQCrpytoMD5::MD5Final(whole, &context);

    unsigned char pieces[16];
    ZQCrpytoMD5::MD5Init(&context);
    std::size_t at = 0;
    while (at < message.size()) {
        seed = seed * 1103515245u + 12345u;
        std::size_t piece = (seed >> 16) % 131;  // 0-byte pieces included
        if (piece > message.size() - at) piece = message.size() - at;
        ZQCrpytoMD5::MD5Update(&context, message.data() + at, static_cast<unsigned>(piece));
        at += piece;
    }
    ZQCrpytoMD5::MD5Final(pieces, &context);
    if (std::memcmp(whole, pieces, sizeof whole) != 0) std::abort();
    return 0;
}
