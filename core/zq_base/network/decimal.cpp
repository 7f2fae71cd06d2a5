#include "core/zq_base/network/decimal.h"

namespace libzq::core::net {

std::optional<long long> ParseDecimal(std::string_view text, long long max) {
    if (text.empty() || max < 0) return std::nullopt;
    long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        if (digit > max || value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace libzq::core::net
