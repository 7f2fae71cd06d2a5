#include "core/zq_base/network/http_answer.h"

#include <algorithm>
#include <array>

#include "core/zq_base/network/decimal.h"

namespace libzq::core::net {
namespace {

constexpr long long kSecondsPerDay = 86400;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Lower(x) == Lower(y); });
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() &&
           (IsBlank(text.front()) || text.front() == '\r' || text.front() == '\n')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// "HTTP/<version> <3 digits>[ <reason>]": the status, or nullopt.
std::optional<int> StatusOfLine(std::string_view line) {
    line = Trimmed(line);
    if (line.substr(0, 5) != "HTTP/") return std::nullopt;
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view code = line.substr(space + 1, 3);
    const std::string_view after = line.substr(std::min(line.size(), space + 4));
    if (!after.empty() && after.front() != ' ') return std::nullopt;
    const auto status = ParseDecimal(code, 999);
    if (!status || code.size() != 3 || *status < 100) return std::nullopt;
    return static_cast<int>(*status);
}

// "bytes first-last/total" or "bytes first-last/*".
std::optional<ContentRange> ParseContentRange(std::string_view value) {
    constexpr std::string_view kUnit = "bytes ";
    if (value.size() < kUnit.size() || !EqualsNoCase(value.substr(0, kUnit.size()), kUnit)) {
        return std::nullopt;
    }
    value.remove_prefix(kUnit.size());
    const std::size_t dash = value.find('-');
    const std::size_t slash = value.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) {
        return std::nullopt;
    }
    const auto first = ParseDecimal(value.substr(0, dash));
    const auto last = ParseDecimal(value.substr(dash + 1, slash - dash - 1));
    const std::string_view total_text = value.substr(slash + 1);
    if (!first || !last || *last < *first) return std::nullopt;
    ContentRange range{*first, *last, -1};
    if (total_text != "*") {
        const auto total = ParseDecimal(total_text);
        if (!total || *last >= *total) return std::nullopt;
        range.total = *total;
    }
    return range;
}

// Reads a fixed-width field of an HTTP date, front to back.
class DateCursor {
public:
    explicit DateCursor(std::string_view text) : text_(text) {}

    bool Literal(std::string_view literal) {
        if (text_.substr(at_, literal.size()) != literal) return false;
        at_ += literal.size();
        return true;
    }
    // Exactly `count` digits.
    std::optional<int> Number(std::size_t count) {
        if (at_ + count > text_.size()) return std::nullopt;
        const auto value = ParseDecimal(text_.substr(at_, count));
        if (!value) return std::nullopt;
        at_ += count;
        return static_cast<int>(*value);
    }
    // One of `names`, as its index.
    template <std::size_t N>
    std::optional<int> OneOf(const std::array<std::string_view, N>& names) {
        for (std::size_t i = 0; i < N; ++i) {
            if (Literal(names[i])) return static_cast<int>(i);
        }
        return std::nullopt;
    }
    bool AtEnd() const { return at_ == text_.size(); }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

constexpr std::array<std::string_view, 7> kDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> kLongDays = {
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct CivilTime {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

bool TimeOfDay(DateCursor& cursor, CivilTime& time) {
    const auto hour = cursor.Number(2);
    if (!hour || !cursor.Literal(":")) return false;
    const auto minute = cursor.Number(2);
    if (!minute || !cursor.Literal(":")) return false;
    const auto second = cursor.Number(2);
    if (!second) return false;
    time.hour = *hour;
    time.minute = *minute;
    time.second = *second;
    return true;
}

bool Month(DateCursor& cursor, CivilTime& time) {
    const auto month = cursor.OneOf(kMonths);
    if (month) time.month = *month + 1;
    return month.has_value();
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
bool ImfFixdate(std::string_view text, CivilTime& time) {
    DateCursor cursor(text);
    if (!cursor.OneOf(kDays) || !cursor.Literal(", ")) return false;
    const auto day = cursor.Number(2);
    if (!day || !cursor.Literal(" ") || !Month(cursor, time) || !cursor.Literal(" ")) return false;
    const auto year = cursor.Number(4);
    if (!year || !cursor.Literal(" ") || !TimeOfDay(cursor, time)) return false;
    time.day = *day;
    time.year = *year;
    return cursor.Literal(" GMT") && cursor.AtEnd();
}

// "Sunday, 06-Nov-94 08:49:37 GMT"
bool Rfc850Date(std::string_view text, CivilTime& time) {
    DateCursor cursor(text);
    if (!cursor.OneOf(kLongDays) || !cursor.Literal(", ")) return false;
    const auto day = cursor.Number(2);
    if (!day || !cursor.Literal("-") || !Month(cursor, time) || !cursor.Literal("-")) return false;
    const auto year = cursor.Number(2);
    if (!year || !cursor.Literal(" ") || !TimeOfDay(cursor, time)) return false;
    time.day = *day;
    time.year = *year + (*year < 70 ? 2000 : 1900);
    return cursor.Literal(" GMT") && cursor.AtEnd();
}

// "Sun Nov  6 08:49:37 1994"
bool AsctimeDate(std::string_view text, CivilTime& time) {
    DateCursor cursor(text);
    if (!cursor.OneOf(kDays) || !cursor.Literal(" ") || !Month(cursor, time) ||
        !cursor.Literal(" ")) {
        return false;
    }
    const auto day = cursor.Literal(" ") ? cursor.Number(1) : cursor.Number(2);
    if (!day || !cursor.Literal(" ") || !TimeOfDay(cursor, time) || !cursor.Literal(" ")) {
        return false;
    }
    const auto year = cursor.Number(4);
    if (!year) return false;
    time.day = *day;
    time.year = *year;
    return cursor.AtEnd();
}

int DaysInMonth(int year, int month) {
    static constexpr int kDaysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDaysIn[month - 1];
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
long long DaysSinceEpoch(int year, int month, int day) {
    const int y = month <= 2 ? year - 1 : year;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int year_of_era = y - era * 400;
    const int day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return static_cast<long long>(era) * 146097 + day_of_era - 719468;
}

bool IsIdentity(const std::string& encoding) {
    return encoding.empty() || EqualsNoCase(encoding, "identity");
}

Verdict Decided(Verdict::Kind kind) {
    Verdict verdict;
    verdict.kind = kind;
    return verdict;
}

Verdict Accepted(long long first, long long last, bool lengthKnown) {
    Verdict verdict;
    verdict.kind = Verdict::kAccept;
    verdict.first = first;
    verdict.last = last;
    verdict.lengthKnown = lengthKnown;
    return verdict;
}

}  // namespace

bool SameVersion(const Validators& a, const Validators& b) {
    const auto agree = [](const std::string& x, const std::string& y) {
        return x.empty() || y.empty() || x == y;
    };
    return agree(a.etag, b.etag) && agree(a.lastModified, b.lastModified);
}

std::string IfRangeValue(const Validators& probed) {
    if (!probed.etag.empty() && probed.etag.rfind("W/", 0) != 0) return probed.etag;
    return probed.lastModified;
}

bool HttpAnswerReader::Take(std::string_view line) {
    if (const auto status = StatusOfLine(line)) {
        answer_ = HttpAnswer{};
        answer_.status = *status;
        return false;
    }
    const std::string_view content = Trimmed(line);
    if (content.empty()) return answer_.status != 0;
    // A folded continuation line carries nothing the downloader reads.
    if (IsBlank(line.front())) return false;
    const std::size_t colon = content.find(':');
    if (colon == std::string_view::npos) return false;
    TakeField(Trimmed(content.substr(0, colon)), Trimmed(content.substr(colon + 1)));
    return false;
}

void HttpAnswerReader::TakeField(std::string_view name, std::string_view value) {
    if (EqualsNoCase(name, "Content-Length")) {
        const auto length = ParseDecimal(value);
        if (!length || (answer_.contentLength && *answer_.contentLength != *length)) {
            answer_.malformed = true;
        } else {
            answer_.contentLength = length;
        }
    } else if (EqualsNoCase(name, "Content-Range")) {
        answer_.contentRange = ParseContentRange(value);
        if (!answer_.contentRange) answer_.malformed = true;
    } else if (EqualsNoCase(name, "Content-Encoding")) {
        answer_.contentEncoding = std::string(value);
    } else if (EqualsNoCase(name, "ETag")) {
        answer_.validators.etag = std::string(value);
    } else if (EqualsNoCase(name, "Last-Modified")) {
        answer_.validators.lastModified = std::string(value);
    } else if (EqualsNoCase(name, "Retry-After")) {
        answer_.retryAfter = std::string(value);
    } else if (EqualsNoCase(name, "Date")) {
        answer_.date = std::string(value);
    } else if (EqualsNoCase(name, "Location")) {
        answer_.hasLocation = true;
    }
}

Validators ValidatorsOfLastAnswer(std::string_view text) {
    HttpAnswerReader reader;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
        reader.Take(text.substr(0, length));
        text.remove_prefix(length);
    }
    return reader.answer().validators;
}

std::optional<long long> ParseHttpDate(std::string_view text) {
    CivilTime time;
    if (!ImfFixdate(text, time) && !Rfc850Date(text, time) && !AsctimeDate(text, time)) {
        return std::nullopt;
    }
    if (time.day < 1 || time.day > DaysInMonth(time.year, time.month) || time.hour > 23 ||
        time.minute > 59 || time.second > 60) {
        return std::nullopt;
    }
    return DaysSinceEpoch(time.year, time.month, time.day) * kSecondsPerDay + time.hour * 3600LL +
           time.minute * 60LL + time.second;
}

std::optional<long long> RetryAfterSeconds(const HttpAnswer& answer, long long now) {
    if (const auto seconds = ParseDecimal(answer.retryAfter)) return seconds;
    const auto until = ParseHttpDate(answer.retryAfter);
    if (!until) return std::nullopt;
    const long long from = ParseHttpDate(answer.date).value_or(now);
    return std::max(0LL, *until - from);
}

Verdict JudgeAnswer(const HttpAnswer& answer, const AskedRange& asked, long long length,
                    const Validators& probed) {
    const int status = answer.status;
    if (status >= 100 && status < 200) return Decided(Verdict::kContinue);
    if (status >= 300 && status < 400 && answer.hasLocation) return Decided(Verdict::kContinue);
    if (status == 429 || status == 503) return Decided(Verdict::kBusy);
    if (status != 200 && status != 206) return Decided(Verdict::kRefused);
    // An encoded body's bytes are not the file's, and its length is not the file's length.
    if (answer.malformed || !IsIdentity(answer.contentEncoding)) {
        return Decided(Verdict::kRefused);
    }
    if (!SameVersion(answer.validators, probed)) return Decided(Verdict::kChanged);
    if (status == 200) {
        if (answer.contentLength && *answer.contentLength != length) {
            return Decided(Verdict::kChanged);
        }
        if (!asked.whole) return Decided(Verdict::kRangeIgnored);
        return Accepted(0, length - 1, answer.contentLength.has_value());
    }
    if (asked.whole || !answer.contentRange) return Decided(Verdict::kRefused);
    const ContentRange& range = *answer.contentRange;
    if (range.total >= 0 && range.total != length) return Decided(Verdict::kChanged);
    if (range.first != asked.first) return Decided(Verdict::kRefused);
    return Accepted(range.first, std::min(range.last, asked.last), true);
}

}  // namespace libzq::core::net
