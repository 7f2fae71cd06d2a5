// Bytes as a server's answer headers, line by line: the answer reader, the verdict of a
// transfer on each answer, and the Retry-After and HTTP-date readers.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/zq_base/network/http_answer.h"

using namespace libzq::core::net;

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

// A verdict never lets a byte land outside what was asked for.
void CheckVerdict(const HttpAnswer& answer, const AskedRange& asked, long long length,
                  const Validators& probed) {
    const Verdict verdict = JudgeAnswer(answer, asked, length, probed);
    if (verdict.kind != Verdict::kAccept) return;
    Require(answer.status == 200 || answer.status == 206);
    Require(!answer.malformed);
    if (asked.whole) {
        Require(verdict.first == 0 && verdict.last == length - 1);
        Require(verdict.lengthKnown == answer.contentLength.has_value());
    } else {
        Require(verdict.first == asked.first);
        Require(verdict.first <= verdict.last && verdict.last <= asked.last);
        Require(verdict.lengthKnown);
    }
}

void CheckAnswer(const HttpAnswer& answer, bool sameProbe) {
    if (answer.contentRange) {
        const ContentRange& range = *answer.contentRange;
        Require(range.first >= 0 && range.first <= range.last);
        Require(range.total == -1 || range.last < range.total);
    }
    if (answer.contentLength) Require(*answer.contentLength >= 0);
    if (const auto wait = RetryAfterSeconds(answer, 1700000000)) Require(*wait >= 0);
    // The asked range follows the answer's own range, so that acceptance is reached.
    long long length = 1000;
    AskedRange asked{100, 199, false};
    if (answer.contentRange && answer.contentRange->total > 0) {
        length = answer.contentRange->total;
        asked.first = answer.contentRange->first;
        asked.last = asked.first + (answer.contentRange->last - asked.first) / 2;
    }
    const Validators probed = sameProbe ? answer.validators : Validators{"\"p\"", ""};
    CheckVerdict(answer, asked, length, probed);
    CheckVerdict(answer, {0, length - 1, true}, length, probed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    HttpAnswerReader reader;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
        const std::string_view line = text.substr(0, length);
        text.remove_prefix(length);
        ParseHttpDate(line.substr(0, line.find_first_of("\r\n")));
        if (reader.Take(line)) CheckAnswer(reader.answer(), size % 2 == 0);
    }
    ValidatorsOfLastAnswer(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
