// Targets without a vector kernel: the decoder takes every group one by one.
#include "core/zq_base/crypto/base64_runs.h"

namespace libzq::core::base64_runs {

RunsFunction HardwareRuns() { return nullptr; }

}  // namespace libzq::core::base64_runs
