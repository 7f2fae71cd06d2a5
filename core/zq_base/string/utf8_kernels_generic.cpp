// Targets without vector kernels: the codec takes every sequence one by one.
#include "core/zq_base/string/utf8_kernels.h"

namespace libzq::core::utf8_kernels {

Kernels HardwareKernels() { return Kernels{}; }

}  // namespace libzq::core::utf8_kernels
