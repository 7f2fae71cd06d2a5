// Decodes arbitrary text, and checks that encoding the input then decoding it gives it back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/zq_base/crypto/base64.h"

using libzq::core::ZQCrpytoBASE64;

// The input up to its first zero byte is decoded as text, then all its bytes make the round trip;
// a broken codec rule aborts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // A nonzero start value shows whether a null result left the length untouched.
    unsigned long len = 7;
    if (unsigned char* decoded = ZQCrpytoBASE64::base64decode(text.c_str(), &len)) {
        if (decoded[len] != 0) std::abort();
        std::free(decoded);
    } else if (len != 7) {
        std::abort();
    }

    // Encoding zero bytes returns null, which the check below would take as a failure.
    if (size == 0) return 0;
    unsigned long encoded_len = size;
    char* encoded = ZQCrpytoBASE64::base64encode(data, &encoded_len);
    // Padding rounds up to whole groups: 4 bytes give 6 / 3 * 4 = 8 characters.
    if (encoded == nullptr || encoded_len != (size + 2) / 3 * 4) std::abort();
    unsigned long round_len = 0;
    unsigned char* round = ZQCrpytoBASE64::base64decode(encoded, &round_len);
    if (round == nullptr || round_len != size || std::memcmp(round, data, size) != 0) std::abort();
    std::free(round);
    std::free(encoded);
    return 0;
}
