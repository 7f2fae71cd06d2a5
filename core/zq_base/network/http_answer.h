#ifndef ZQ_BASE_NETWORK_HTTP_ANSWER_H
#define ZQ_BASE_NETWORK_HTTP_ANSWER_H

#include <optional>
#include <string>
#include <string_view>

// What the downloader reads from an HTTP answer's header, and what it makes of
// it. Pure functions of their input: the bytes come from servers.
namespace libzq::core::net {

// The validators of one version of a remote file, as the server sent them
// (quotes and a weakness mark included); empty when not sent.
struct Validators {
    std::string etag;
    std::string lastModified;
    bool operator==(const Validators&) const = default;
};

// False when a validator that both carry differs: two versions of the file.
bool SameVersion(const Validators& a, const Validators& b);

// The If-Range value that asks for the version `probed` describes: its ETag
// when that is strong (a weak one never matches If-Range), else its
// Last-Modified; empty when there is neither.
std::string IfRangeValue(const Validators& probed);

// "bytes first-last/total" of a Content-Range header.
struct ContentRange {
    long long first = 0;
    long long last = 0;    // inclusive, not below first
    long long total = -1;  // -1 for "*": the server did not say
};

// One answer's header, as far as the downloader looks at it.
struct HttpAnswer {
    int status = 0;  // 0 until a status line has been read
    // A Content-Length or Content-Range that does not parse, or Content-Lengths
    // that disagree: the answer's framing cannot be trusted.
    bool malformed = false;
    std::optional<long long> contentLength;
    std::optional<ContentRange> contentRange;
    std::string contentEncoding;  // empty when none
    Validators validators;
    std::string retryAfter;  // as sent
    std::string date;        // as sent
    bool hasLocation = false;
};

// Reads answers line by line, as libcurl hands header lines over. Each status
// line starts a new answer (an informational one, a redirect, the final one);
// the blank line ends the header of the answer read so far.
class HttpAnswerReader {
public:
    // Takes one line, with or without its line break. True when the line is the
    // blank one that ends the current answer's header.
    bool Take(std::string_view line);
    const HttpAnswer& answer() const { return answer_; }

private:
    void TakeField(std::string_view name, std::string_view value);
    HttpAnswer answer_;
};

// The validators of the last answer in a probe's response text (every header
// block of a redirect chain, one after the other).
Validators ValidatorsOfLastAnswer(std::string_view text);

// Seconds since 1970 (UTC) of an HTTP date in any of its three forms:
// "Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT" (a
// two-digit year below 70 is of this century) and "Sun Nov  6 08:49:37 1994".
std::optional<long long> ParseHttpDate(std::string_view text);

// The wait, in seconds and never negative, that an answer's Retry-After asks
// for: its number of seconds, or its date less the answer's Date (less `now`,
// seconds since 1970, when the answer has no readable Date). nullopt when it
// has no readable Retry-After.
std::optional<long long> RetryAfterSeconds(const HttpAnswer& answer, long long now);

// What one transfer asked for.
struct AskedRange {
    long long first = 0;
    long long last = 0;  // inclusive
    bool whole = false;  // no Range: the whole body, from offset 0
};

// What a transfer does with an answer, decided at the end of its header,
// before any byte of its body.
struct Verdict {
    enum Kind {
        kContinue,      // an informational answer or a redirect: the next one decides
        kAccept,        // write the body's bytes at first..last
        kRangeIgnored,  // 200 with the whole file to a range request
        kChanged,       // the answer is of another version of the file
        kBusy,          // 429 or 503: ask again later (Retry-After)
        kRefused,       // anything else: no byte of it is written
    };
    Kind kind = kRefused;
    long long first = 0;  // kAccept: offsets of the bytes to write, inclusive
    long long last = -1;
    // kAccept: a Content-Length or Content-Range vouches for the body's
    // length, so its bytes count as they come; without one, a whole body
    // counts only once it has ended at exactly the file's length.
    bool lengthKnown = false;
};

// The verdict on `answer` to a request for `asked` of a file that the probe
// found `length` bytes long with the validators `probed`. Only an unencoded
// 206 whose Content-Range starts at the asked offset (or, for a whole-body
// request, an unencoded 200) is accepted, and only for offsets that were
// asked for; a Content-Range total, a 200's Content-Length or a validator
// that disagrees with the probe means another version of the file.
Verdict JudgeAnswer(const HttpAnswer& answer, const AskedRange& asked, long long length,
                    const Validators& probed);

}  // namespace libzq::core::net

#endif  // ZQ_BASE_NETWORK_HTTP_ANSWER_H
