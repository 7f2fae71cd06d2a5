// Targets whose kernels ask for no extension: every feature reads false.
#include "core/zq_base/platform/cpu_features.h"

namespace libzq::platform {

const CpuFeatures& Cpu() {
    static const CpuFeatures none;
    return none;
}

}  // namespace libzq::platform
