/*
 * Checks how HTTP answer headers become a decision about a download. Header lines go through
 * HttpAnswerReader::Take one at a time, the resulting HttpAnswer is compared field by field, and
 * JudgeAnswer then weighs such an answer against the range asked for, the known length and the
 * validators from a probe. The helpers for decimals, HTTP dates, Retry-After and If-Range are
 * tested on their own as well. Tests are mostly tables of cases run in a loop, with SCOPED_TRACE
 * naming the failing row. Nothing is shared between tests: Read builds a fresh reader per call,
 * and Answer builds on Read.
 */
#include "core/zq_base/network/http_answer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/zq_base/network/decimal.h"

namespace {

using libzq::core::net::AskedRange;
using libzq::core::net::HttpAnswer;
using libzq::core::net::HttpAnswerReader;
using libzq::core::net::IfRangeValue;
using libzq::core::net::JudgeAnswer;
using libzq::core::net::ParseDecimal;
using libzq::core::net::ParseHttpDate;
using libzq::core::net::RetryAfterSeconds;
using libzq::core::net::SameVersion;
using libzq::core::net::Validators;
using libzq::core::net::Verdict;

// The answer a reader holds after `lines`, and whether the last line ended it.
struct ReadResult {
    HttpAnswer answer;
    // Stays false when there are no lines at all.
    bool ended = false;
};

ReadResult Read(const std::vector<std::string>& lines) {
    HttpAnswerReader reader;
    ReadResult result;
    // Each call overwrites the flag, so only the return value for the final line survives. With a
    // redirect or a 100 block in front, an end reported for that earlier block is not what the
    // test sees.
    for (const std::string& line : lines) result.ended = reader.Take(line);
    result.answer = reader.answer();
    return result;
}

// The text must be digits from end to end: a sign, a blank on either side, a hex prefix or an
// empty text gives no value. Leading zeros are fine and stay decimal, so "0042" is 42. One past
// the largest long long is rejected instead of wrapping.
TEST(ParseDecimalTest, DigitsOnlyAndNoOverflow) {
    struct Case {
        const char* text;
        // Inclusive upper bound: with 999, "999" is accepted and "1000" is not. It also holds for
        // a single digit, as "7" against 5 shows.
        long long max;
        std::optional<long long> value;
    } cases[] = {
        {"0", LLONG_MAX, 0},
        {"0042", LLONG_MAX, 42},
        {"9223372036854775807", LLONG_MAX, LLONG_MAX},
        {"9223372036854775808", LLONG_MAX, std::nullopt},
        {"99999999999999999999999", LLONG_MAX, std::nullopt},
        {"999", 999, 999},
        {"1000", 999, std::nullopt},
        {"7", 5, std::nullopt},
        {"", LLONG_MAX, std::nullopt},
        {"-1", LLONG_MAX, std::nullopt},
        {"+1", LLONG_MAX, std::nullopt},
        {" 1", LLONG_MAX, std::nullopt},
        {"1 ", LLONG_MAX, std::nullopt},
        {"12a", LLONG_MAX, std::nullopt},
        {"0x10", LLONG_MAX, std::nullopt},
    };
    for (const Case& c : cases) {
        // The quotes make the empty text and the rows with leading or trailing blanks readable in
        // a failure message.
        SCOPED_TRACE(std::string("'") + c.text + "'");
        EXPECT_EQ(ParseDecimal(c.text, c.max), c.value);
    }
}

TEST(HttpAnswerReaderTest, FieldsOfTheLastAnswer) {
    // Two answers in a row: the 206 status line must clear what the 302 left behind. The fields
    // also mix letter case in their names and carry extra blanks around the Content-Range value,
    // neither of which may matter.
    const ReadResult read = Read({
        "HTTP/1.1 302 Found\r\n",
        "Location: /b\r\n",
        "ETag: \"old\"\r\n",
        "\r\n",
        "HTTP/1.1 206 Partial Content\r\n",
        "content-range:  bytes 100-199/1000 \r\n",
        "CONTENT-LENGTH: 100\r\n",
        "Content-Encoding: identity\r\n",
        "ETag: W/\"v1\"\r\n",
        "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n",
        "Retry-After: 30\r\n",
        "Date: Sun, 06 Nov 1994 08:49:00 GMT\r\n",
        " folded continuation: ignored\r\n",
        "\r\n",
    });
    EXPECT_TRUE(read.ended);
    const HttpAnswer& a = read.answer;
    EXPECT_EQ(a.status, 206);
    EXPECT_FALSE(a.malformed);
    EXPECT_FALSE(a.hasLocation);  // the redirect's, not this answer's
    // Agrees with the range below, whose ends are both inclusive: 199 - 100 + 1 = 100.
    EXPECT_EQ(a.contentLength, 100);
    // ASSERT rather than EXPECT, because the next lines dereference the optional and must not run
    // when it is empty.
    ASSERT_TRUE(a.contentRange.has_value());
    EXPECT_EQ(a.contentRange->first, 100);
    EXPECT_EQ(a.contentRange->last, 199);
    EXPECT_EQ(a.contentRange->total, 1000);
    EXPECT_EQ(a.contentEncoding, "identity");
    // The tag is kept verbatim, with its quotes and its W/ prefix, which SameVersion and
    // IfRangeValue need to tell weak tags from strong ones.
    EXPECT_EQ(a.validators.etag, "W/\"v1\"");
    EXPECT_EQ(a.validators.lastModified, "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(a.retryAfter, "30");
    // The line after Date begins with a blank, so it is a continuation. It is dropped, neither
    // appended to the date nor counted as damage.
    EXPECT_EQ(a.date, "Sun, 06 Nov 1994 08:49:00 GMT");
}

TEST(HttpAnswerReaderTest, StatusLinesAndFraming) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        // 0 means no status line was accepted. A code must be exactly three digits, so "20",
        // "2000" and "+20" all leave 0, and the blank line that follows then ends nothing.
        int status;
        bool ended;
        // Damage does not stop the reading: an answer with a bad Content-Length still keeps its
        // status and still ends at the blank line. A repeated Content-Length is damage only if the
        // values differ, 5 and 6 but not 5 and 5.
        bool malformed;
    } cases[] = {
        {"HTTP/2 without a reason", {"HTTP/2 200\r\n", "\r\n"}, 200, true, false},
        {"HTTP/1.0", {"HTTP/1.0 206 Partial\n", "\n"}, 206, true, false},
        {"blank line before any status line", {"\r\n"}, 0, false, false},
        {"status of two digits", {"HTTP/1.1 20 OK\r\n", "\r\n"}, 0, false, false},
        {"status of four digits", {"HTTP/1.1 2000 OK\r\n", "\r\n"}, 0, false, false},
        {"status with a sign", {"HTTP/1.1 +20 OK\r\n", "\r\n"}, 0, false, false},
        {"informational, then the answer",
         {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "\r\n"},
         200,
         true,
         false},
        {"Content-Length with a sign",
         {"HTTP/1.1 200 OK\r\n", "Content-Length: -5\r\n", "\r\n"},
         200,
         true,
         true},
        {"Content-Length past a long long",
         {"HTTP/1.1 200 OK\r\n", "Content-Length: 99999999999999999999\r\n", "\r\n"},
         200,
         true,
         true},
        {"two Content-Lengths that differ",
         {"HTTP/1.1 200 OK\r\n", "Content-Length: 5\r\n", "Content-Length: 6\r\n", "\r\n"},
         200,
         true,
         true},
        {"two Content-Lengths that agree",
         {"HTTP/1.1 200 OK\r\n", "Content-Length: 5\r\n", "Content-Length: 5\r\n", "\r\n"},
         200,
         true,
         false},
        {"a new answer forgets the old one's damage",
         {"HTTP/1.1 301 Moved\r\n", "Content-Length: x\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "\r\n"},
         200,
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult read = Read(c.lines);
        EXPECT_EQ(read.answer.status, c.status);
        EXPECT_EQ(read.ended, c.ended);
        EXPECT_EQ(read.answer.malformed, c.malformed);
    }
}

TEST(HttpAnswerReaderTest, ContentRangeForms) {
    struct Case {
        const char* value;
        bool parsed;
        // Both ends are inclusive, so last must be below total: 0-99/100 parses and 0-100/100 does
        // not. A total of "*" is reported as -1. Rows that must not parse leave these three at
        // zero, and they are not compared.
        long long first, last, total;
    } cases[] = {
        {"bytes 0-99/100", true, 0, 99, 100},
        {"Bytes 5-5/6", true, 5, 5, 6},
        {"bytes 0-99/*", true, 0, 99, -1},
        {"bytes 0-9223372036854775806/9223372036854775807", true, 0, 9223372036854775806LL,
         9223372036854775807LL},
        {"bytes 10-9/100", false},   // last before first
        {"bytes 0-100/100", false},  // last past the end
        {"bytes */100", false},
        {"bytes 0-99", false},
        {"bytes=0-99/100", false},
        {"items 0-99/100", false},
        {"bytes -1-99/100", false},
        {"bytes 0-99/1e3", false},
        {"bytes 0 - 99/100", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const ReadResult read =
            Read({"HTTP/1.1 206 Partial\r\n", std::string("Content-Range: ") + c.value, "\r\n"});
        // A mismatch leaves the test here, since going on could dereference an empty optional.
        ASSERT_EQ(read.answer.contentRange.has_value(), c.parsed);
        EXPECT_EQ(read.answer.malformed, !c.parsed);
        if (!c.parsed) continue;
        EXPECT_EQ(read.answer.contentRange->first, c.first);
        EXPECT_EQ(read.answer.contentRange->last, c.last);
        EXPECT_EQ(read.answer.contentRange->total, c.total);
    }
}

TEST(HttpAnswerReaderTest, ValidatorsOfTheLastBlockOfAProbe) {
    // All header blocks arrive as one text here, not line by line. The adjacent literals join
    // without a separator, so the date runs on from one literal into the next.
    const std::string text =
        "HTTP/1.1 302 Found\r\nETag: \"redirect\"\r\nLocation: /x\r\n\r\n"
        "HTTP/1.1 200 OK\r\nETag: \"final\"\r\nLast-Modified: Mon, 01 Jan 2024 00:00:00 "
        "GMT\r\nContent-Length: 5\r\n\r\n";
    const Validators v = libzq::core::net::ValidatorsOfLastAnswer(text);
    EXPECT_EQ(v.etag, "\"final\"");
    EXPECT_EQ(v.lastModified, "Mon, 01 Jan 2024 00:00:00 GMT");
    // A text cut off by the buffer's end keeps what it read.
    EXPECT_EQ(libzq::core::net::ValidatorsOfLastAnswer("HTTP/1.1 200 OK\r\nETag: \"cut").etag,
              "\"cut");
}

// Day numbers take two columns in each form: "06", or a blank and "6" in the form that ends with
// the year. That is why "Sun, 6 Nov" and "Sun Nov 6" with a single blank fail. Names are
// case-sensitive, the zone must be GMT, and a trailing blank is an error. The day is checked
// against its month and year: 29 Feb exists in 2000 but not in 1900.
TEST(HttpDateTest, TheThreeFormsAndTheirDamage) {
    const long long kNov6 = 784111777;  // 1994-11-06 08:49:37 UTC
    struct Case {
        const char* text;
        // Seconds since 1970 in UTC. The optional keeps the valid result 0, the very start of
        // 1970, apart from a text that is not a date.
        std::optional<long long> seconds;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", kNov6},
        {"Sunday, 06-Nov-94 08:49:37 GMT", kNov6},
        {"Sun Nov  6 08:49:37 1994", kNov6},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Tue, 29 Feb 2000 23:59:59 GMT", 951868799},
        {"Saturday, 01-Jan-00 00:00:00 GMT", 946684800},  // a year below 70 is of 2000 on
        {"Fri, 31 Dec 9999 23:59:59 GMT", 253402300799},
        {"Sun Nov 16 08:49:37 1994", kNov6 + 10 * 86400},
        {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
        {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
        {"sun, 06 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:60:00 GMT", std::nullopt},
        {"Wed, 29 Feb 1900 00:00:00 GMT", std::nullopt},
        {"Sun, 31 Apr 1994 00:00:00 GMT", std::nullopt},
        {"Sun, 00 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 GMT ", std::nullopt},
        {"Sun Nov 6 08:49:37 1994", std::nullopt},
        {"30", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        EXPECT_EQ(ParseHttpDate(c.text), c.seconds);
    }
}

// A date is turned into a wait by subtracting the answer's own Date, or now when Date is absent or
// unreadable. For 22:13:50 that gives 30 seconds from now at 22:13:20, but 10 from a Date of
// 22:13:40. A moment already past gives 0, not a negative wait.
TEST(RetryAfterTest, SecondsOrADateFromTheAnswersDate) {
    const long long now = 1700000000;  // 2023-11-14 22:13:20 UTC
    struct Case {
        const char* name;
        std::string retryAfter;
        std::string date;
        // 0 means retry at once, while no value means the field was absent or unreadable.
        std::optional<long long> seconds;
    } cases[] = {
        {"seconds", "120", "", 120},
        {"zero", "0", "", 0},
        {"a date, from now", "Tue, 14 Nov 2023 22:13:50 GMT", "", 30},
        {"a date, from the answer's Date", "Tue, 14 Nov 2023 22:13:50 GMT",
         "Tue, 14 Nov 2023 22:13:40 GMT", 10},
        {"a date in the past", "Tue, 14 Nov 2023 22:00:00 GMT", "", 0},
        {"an unreadable Date: from now", "Tue, 14 Nov 2023 22:13:50 GMT", "yesterday", 30},
        {"negative seconds", "-5", "", std::nullopt},
        {"a fraction", "1.5", "", std::nullopt},
        {"absent", "", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpAnswer answer;
        // The answer is filled in directly, without the reader, and the status is the same in
        // every row.
        answer.status = 503;
        answer.retryAfter = c.retryAfter;
        answer.date = c.date;
        EXPECT_EQ(RetryAfterSeconds(answer, now), c.seconds);
    }
}

TEST(ValidatorsTest, SameVersionAndIfRange) {
    const Validators both{"\"a\"", "Mon, 01 Jan 2024 00:00:00 GMT"};
    EXPECT_TRUE(SameVersion(both, both));
    // A validator missing on one side is not a difference; only two present values that disagree
    // are. An answer with no validators at all therefore still counts as the same version.
    EXPECT_TRUE(SameVersion(both, {"\"a\"", ""}));
    EXPECT_TRUE(SameVersion(both, {}));
    EXPECT_FALSE(SameVersion(both, {"\"b\"", ""}));
    EXPECT_FALSE(SameVersion(both, {"", "Tue, 02 Jan 2024 00:00:00 GMT"}));
    // The weak and the strong form of one tag do not match, though the quoted part is equal.
    EXPECT_FALSE(SameVersion(both, {"W/\"a\"", ""}));

    EXPECT_EQ(IfRangeValue(both), "\"a\"");
    // A weak tag never matches If-Range: the date asks for the version instead.
    EXPECT_EQ(IfRangeValue({"W/\"a\"", "Mon, 01 Jan 2024 00:00:00 GMT"}),
              "Mon, 01 Jan 2024 00:00:00 GMT");
    // With a weak tag and no date there is nothing usable to send, so the result is empty.
    EXPECT_EQ(IfRangeValue({"W/\"a\"", ""}), "");
    EXPECT_EQ(IfRangeValue({"", "Mon, 01 Jan 2024 00:00:00 GMT"}), "Mon, 01 Jan 2024 00:00:00 GMT");
    EXPECT_EQ(IfRangeValue({}), "");
}

// Builds an answer by running it through the reader, so the judged cases carry the same flags,
// such as malformed, as parsed headers do. Fields are given without line ends: Answer(302,
// {"Location: /b"}) reads a status line, "Location: /b" and a blank line.
HttpAnswer Answer(int status, std::vector<std::string> fields) {
    std::vector<std::string> lines{"HTTP/1.1 " + std::to_string(status) + " X\r\n"};
    for (std::string& field : fields) lines.push_back(field + "\r\n");
    lines.push_back("\r\n");
    return Read(lines).answer;
}

TEST(JudgeAnswerTest, WhatATransferTakesFromAnAnswer) {
    const long long length = 1000;
    const Validators probed{"\"v1\"", "Mon, 01 Jan 2024 00:00:00 GMT"};
    // Inclusive ends, so this asks for 100 bytes. The third value is what differs in kind from the
    // request below, which covers all 1000 bytes and sets it to true.
    const AskedRange range{100, 199, false};
    const AskedRange whole{0, 999, true};
    struct Case {
        const char* name;
        HttpAnswer answer;
        AskedRange asked;
        // The order of checks shows in the gzip-encoded 200 with Content-Length 420: it is
        // refused, not reported as changed, because an encoded length says nothing about the 1000
        // bytes expected. Another total, length, ETag or Last-Modified in an unencoded answer
        // means changed. A plain 200 that agrees with the probe, but was sent for a range, is
        // kRangeIgnored.
        Verdict::Kind kind;
        long long first = 0;
        // The accepted bytes are the overlap of what was asked and what was sent: for 100-199, an
        // answer of 100-149 ends at 149 and one of 100-499 is clipped to 199. The defaults 0 and
        // -1 form an empty range for rows that accept nothing.
        long long last = -1;
        // False among the accepted rows only for the chunked 200, where last is still 999 but
        // comes from the expected length, not from the answer. A 206 with total "*" counts as
        // known, since its range gives the size.
        bool lengthKnown = false;
    } cases[] = {
        {"206 as asked", Answer(206, {"Content-Range: bytes 100-199/1000", "ETag: \"v1\""}), range,
         Verdict::kAccept, 100, 199, true},
        {"206 shorter than asked", Answer(206, {"Content-Range: bytes 100-149/1000"}), range,
         Verdict::kAccept, 100, 149, true},
        {"206 longer than asked: clipped to what was asked",
         Answer(206, {"Content-Range: bytes 100-499/1000"}), range, Verdict::kAccept, 100, 199,
         true},
        {"206 of unknown total", Answer(206, {"Content-Range: bytes 100-199/*"}), range,
         Verdict::kAccept, 100, 199, true},
        {"206 starting elsewhere", Answer(206, {"Content-Range: bytes 99-199/1000"}), range,
         Verdict::kRefused},
        {"206 without Content-Range", Answer(206, {"Content-Length: 100"}), range,
         Verdict::kRefused},
        {"206 with a damaged Content-Range", Answer(206, {"Content-Range: bytes 100-x/1000"}),
         range, Verdict::kRefused},
        {"206 of another total", Answer(206, {"Content-Range: bytes 100-199/2000"}), range,
         Verdict::kChanged},
        {"206 with another ETag",
         Answer(206, {"Content-Range: bytes 100-199/1000", "ETag: \"v2\""}), range,
         Verdict::kChanged},
        {"206 with another Last-Modified",
         Answer(206, {"Content-Range: bytes 100-199/1000",
                      "Last-Modified: Tue, 02 Jan 2024 00:00:00 GMT"}),
         range, Verdict::kChanged},
        {"206 gzip-encoded",
         Answer(206, {"Content-Range: bytes 100-199/1000", "Content-Encoding: gzip"}), range,
         Verdict::kRefused},
        {"206 to a whole-body request", Answer(206, {"Content-Range: bytes 0-999/1000"}), whole,
         Verdict::kRefused},
        {"200 to a range request", Answer(200, {"Content-Length: 1000", "ETag: \"v1\""}), range,
         Verdict::kRangeIgnored},
        {"200 without a length to a range request", Answer(200, {}), range, Verdict::kRangeIgnored},
        {"200 of another length to a range request", Answer(200, {"Content-Length: 999"}), range,
         Verdict::kChanged},
        {"200 with another ETag to a range request",
         Answer(200, {"Content-Length: 1000", "ETag: \"v2\""}), range, Verdict::kChanged},
        {"200 gzip-encoded to a range request",
         Answer(200, {"Content-Length: 420", "Content-Encoding: gzip"}), range, Verdict::kRefused},
        {"200 whole body with its length", Answer(200, {"Content-Length: 1000"}), whole,
         Verdict::kAccept, 0, 999, true},
        {"200 whole body without a length", Answer(200, {"Transfer-Encoding: chunked"}), whole,
         Verdict::kAccept, 0, 999, false},
        {"200 whole body of another length", Answer(200, {"Content-Length: 2000"}), whole,
         Verdict::kChanged},
        {"200 whole body, encoded", Answer(200, {"Content-Encoding: br"}), whole,
         Verdict::kRefused},
        {"200 whole body, Content-Encoding identity",
         Answer(200, {"Content-Encoding: Identity", "Content-Length: 1000"}), whole,
         Verdict::kAccept, 0, 999, true},
        {"100 Continue", Answer(100, {}), range, Verdict::kContinue},
        {"302 with Location", Answer(302, {"Location: /b"}), range, Verdict::kContinue},
        {"302 without Location", Answer(302, {}), range, Verdict::kRefused},
        {"304", Answer(304, {}), range, Verdict::kRefused},
        {"429", Answer(429, {"Retry-After: 5"}), range, Verdict::kBusy},
        {"503", Answer(503, {}), whole, Verdict::kBusy},
        {"416", Answer(416, {"Content-Range: bytes */1000"}), range, Verdict::kRefused},
        {"404", Answer(404, {"Content-Length: 9"}), range, Verdict::kRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Verdict verdict = JudgeAnswer(c.answer, c.asked, length, probed);
        EXPECT_EQ(verdict.kind, c.kind);
        // The span and lengthKnown are checked for accepted answers only; other rows do not state
        // them.
        if (c.kind != Verdict::kAccept) continue;
        EXPECT_EQ(verdict.first, c.first);
        EXPECT_EQ(verdict.last, c.last);
        EXPECT_EQ(verdict.lengthKnown, c.lengthKnown);
    }
}

}  // namespace
