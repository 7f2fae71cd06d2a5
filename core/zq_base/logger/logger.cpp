#include "core/zq_base/logger/logger.h"

#include <atomic>

#include "core/zq_base/logger/tick_math.h"
#include "core/zq_base/platform/clock.h"

namespace libzq::core {
namespace {

// The low 32 bits of GetTickCount, for the log's start and end lines.
[[maybe_unused]] unsigned long GetTickCountEx() { return ticks::LowTickBits(GetTickCount()); }

}  // namespace

std::uint64_t GetTickCount() { return ticks::SixtiethsFromAbsoluteTime(platform::AbsoluteTime()); }

std::uint64_t GetTickCountPro() {
    // Every first caller computes the same value, so racing stores are harmless;
    // a failed query leaves 0 and is asked again next time.
    static std::atomic<double> conversion{0.0};
    const std::uint64_t t = platform::AbsoluteTime();
    double factor = conversion.load(std::memory_order_relaxed);
    if (factor == 0.0) {
        platform::TimeBase base;
        const int status = platform::QueryTimeBase(base);
        factor = ticks::ConversionFromTimeBase(status, base);
        if (factor != 0.0) conversion.store(factor, std::memory_order_relaxed);
    }
    return ticks::MillisecondsFromAbsoluteTime(t, factor);
}

}  // namespace libzq::core
