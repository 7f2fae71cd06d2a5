// Targets without a hardware SHA-1 kernel: calc always takes the portable one.
#include "core/zq_base/crypto/sha1_blocks.h"

namespace libzq::core::sha1_blocks {

BlocksFunction HardwareBlocks() { return nullptr; }

}  // namespace libzq::core::sha1_blocks
