#ifndef ZQ_BASE_CRYPTO_BASE64_H
#define ZQ_BASE_CRYPTO_BASE64_H

#include "core/zq_base/export.h"

namespace libzq::core {

// Base64 of RFC 4648: the standard alphabet, '=' padding, no line breaks.
// Both functions only read their input, keep nothing between calls and return
// a buffer from malloc that the caller releases with free. On every null result
// *len keeps the value it had.
class ZQ_EXPORT ZQCrpytoBASE64 {
public:
    // Encodes the *len bytes at `data`. Returns a NUL-terminated text and sets
    // *len to its number of characters (4 per started group of 3 bytes, the NUL
    // not counted). Null when `data` or `len` is null, *len is 0, or malloc fails.
    static char* base64encode(unsigned char const* data, unsigned long* len);

    // Decodes the NUL-terminated `text`, which may be split by "\r\n\t " into
    // tokens. Each token is decoded by itself in groups of four characters; the
    // one to three characters left at a token's end are ignored. In a group, a
    // byte is written only when the character that ends it is in the alphabet
    // ('=' and other characters suppress it); such a character that starts a
    // byte still gives its high bits as if its value were -1 (0xFC, 0xF0, 0xC0).
    // Returns the decoded bytes followed by one 0 byte and sets *len to their
    // number (the 0 not counted). Null when `text` or `len` is null, the text is
    // empty, or malloc fails. *len is never read.
    static unsigned char* base64decode(char const* text, unsigned long* len);
};

}  // namespace libzq::core

#endif  // ZQ_BASE_CRYPTO_BASE64_H
