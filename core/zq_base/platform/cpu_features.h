#ifndef ZQ_BASE_PLATFORM_CPU_FEATURES_H
#define ZQ_BASE_PLATFORM_CPU_FEATURES_H

namespace libzq::platform {

// The instruction-set extensions beyond the build's baseline that the library's
// vector kernels choose from. Each kernel is built for its extension alone and
// runs only where the CPU says it has it.
struct CpuFeatures {
    bool ssse3 = false;
    bool sse41 = false;
    bool popcnt = false;
    // AVX2 with the operating system saving its registers.
    bool avx2 = false;
    // The SHA-1 and SHA-256 instructions.
    bool sha = false;
};

// This CPU's, read once; all false on targets without such kernels. Safe to call
// from static constructors and from any thread.
const CpuFeatures& Cpu();

}  // namespace libzq::platform

#endif  // ZQ_BASE_PLATFORM_CPU_FEATURES_H
