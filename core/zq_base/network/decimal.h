#ifndef ZQ_BASE_NETWORK_DECIMAL_H
#define ZQ_BASE_NETWORK_DECIMAL_H

#include <climits>
#include <optional>
#include <string_view>

namespace libzq::core::net {

// `text` read as a decimal number: one or more ASCII digits and nothing else
// (no sign, no blank), of a value at most `max`; nullopt for anything else.
// Every number the downloader reads from outside (an answer's header, a queue
// file) goes through here, so that none can overflow or half-parse.
std::optional<long long> ParseDecimal(std::string_view text, long long max = LLONG_MAX);

}  // namespace libzq::core::net

#endif  // ZQ_BASE_NETWORK_DECIMAL_H
