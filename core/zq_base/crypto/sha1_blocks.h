#ifndef ZQ_BASE_CRYPTO_SHA1_BLOCKS_H
#define ZQ_BASE_CRYPTO_SHA1_BLOCKS_H

// The SHA-1 block kernels behind ZQCryptoSha1::calc, for the library's own use
// and its white-box tests; nothing here is exported.

#include <cstddef>
#include <cstdint>

namespace libzq::core::sha1_blocks {

// Advances the five chaining words over `count` consecutive 64-byte blocks.
using BlocksFunction = void (*)(std::uint32_t* state, const unsigned char* data, std::size_t count);

// The portable kernel: each block through innerHash.
void PortableBlocks(std::uint32_t* state, const unsigned char* data, std::size_t count);

// The kernel on the CPU's SHA extensions, or null when this CPU (asked once, at
// run time) or this build's target architecture has none.
BlocksFunction HardwareBlocks();

// The kernel calc uses: the hardware one where there is one, else the portable one.
BlocksFunction BestBlocks();

// SHA-1 of `length` bytes at `data` through `blocks`; a negative `length` hashes
// the empty message without reading `data`.
void Calc(BlocksFunction blocks, const void* data, int length, unsigned char* digest);

}  // namespace libzq::core::sha1_blocks

#endif  // ZQ_BASE_CRYPTO_SHA1_BLOCKS_H
