#if !defined(__x86_64__) && !defined(__i386__)
#error "This implementation is for x86 processors; other targets build cpu_features_generic.cpp."
#endif

#include "core/zq_base/platform/cpu_features.h"

#include <cpuid.h>

namespace libzq::platform {
namespace {

// The run time's feature list does not name the SHA extensions on every
// compiler; leaf 7 of the CPU's own answer does.
bool HasShaExtensions() {
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    return (ebx & bit_SHA) != 0;
}

CpuFeatures ReadCpuFeatures() {
    // A host may reach a kernel from its own static constructors, before the
    // run time has read the CPU.
    __builtin_cpu_init();
    CpuFeatures features;
    features.ssse3 = __builtin_cpu_supports("ssse3");
    features.sse41 = __builtin_cpu_supports("sse4.1");
    features.popcnt = __builtin_cpu_supports("popcnt");
    features.avx2 = __builtin_cpu_supports("avx2");
    features.sha = HasShaExtensions();
    return features;
}

}  // namespace

const CpuFeatures& Cpu() {
    static const CpuFeatures features = ReadCpuFeatures();
    return features;
}

}  // namespace libzq::platform
