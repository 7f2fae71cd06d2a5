#if !defined(__x86_64__) && !defined(__i386__)
#error "This implementation is for x86 processors; other targets build cpu_features_generic.cpp."
#endif

#include "core/zq_base/platform/cpu_features.h"

namespace libzq::platform {
namespace {

CpuFeatures ReadCpuFeatures() {
    // A host may reach a kernel from its own static constructors, before the
    // run time has read the CPU.
    __builtin_cpu_init();
    CpuFeatures features;
    features.sse41 = __builtin_cpu_supports("sse4.1");
    features.popcnt = __builtin_cpu_supports("popcnt");
    features.avx2 = __builtin_cpu_supports("avx2");
    return features;
}

}  // namespace

const CpuFeatures& Cpu() {
    static const CpuFeatures features = ReadCpuFeatures();
    return features;
}

}  // namespace libzq::platform
