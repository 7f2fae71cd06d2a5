#ifndef ZQ_BASE_LOGGER_LOGGER_H
#define ZQ_BASE_LOGGER_LOGGER_H

#include <cstdint>

#include "core/zq_base/export.h"

namespace libzq::core {

// Sixtieths of a second of the monotonic clock (taken to count nanoseconds).
// No lock, no allocation.
ZQ_EXPORT std::uint64_t GetTickCount();

// Milliseconds of the monotonic clock through the platform's time base, read
// once per process. 0 while the time base cannot be had.
ZQ_EXPORT std::uint64_t GetTickCountPro();

// Flags of ZQLogger::Init; other bits have no effect.
//
// The header's "Module Name" and "Module Path" lines; with LOGGER_FLAG_TIME,
// the process name in front of every entry.
inline constexpr unsigned long LOGGER_FLAG_MODULE = 0x01;
// The writing thread's number after the process name (needs MODULE and TIME).
inline constexpr unsigned long LOGGER_FLAG_THREADID = 0x04;
// "Start Time" and "End Time" lines, and a time-stamp line before every entry.
inline constexpr unsigned long LOGGER_FLAG_TIME = 0x08;
// Every entry is also printed to standard output when it is written.
inline constexpr unsigned long LOGGER_FLAG_CONSOLE = 0x20;

// The process-wide text log.
//
// Entries are formatted on the calling thread and kept in a 128 KiB buffer that
// a writer thread appends to the log file 100 microseconds after every whole
// wall-clock second; an entry that does not fit the buffer is appended at once.
// The file is opened and closed for every write, so one removed during a run is
// created again. Each run is framed by a header (Init) and a footer (Dispose).
//
// Init and Dispose are called by one thread at a time and never while another
// thread is inside Write; Write may be called from any number of threads.
//
// The process may fork while the logger runs, from any thread but while Init
// or Dispose runs: the logger holds its locks across the fork, so that the
// child finds none of them held. The run goes on in the parent only. In the
// child the logger is stopped: Write and Dispose do nothing there (the child
// neither adds to the parent's log nor ends it, and the parent's buffered
// entries are the parent's to write), and Init may start a new run.
class ZQ_EXPORT ZQLogger {
public:
    // Starts the logger: creates the folder "logs" in the process's folder under
    // the per-user Application Support folder (also when `path` is given),
    // appends the header to `path`, or to "<that folder>/<process name>.log"
    // when `path` is NULL (the text is only read), and starts the writer thread.
    // `flags` is a combination of the LOGGER_FLAG_ values, fixed for the run.
    // Returns true when the logger runs afterwards; a call while it already runs
    // returns true and changes nothing. False when it cannot start (folder not
    // made, a path longer than 519 bytes, the header not written whole, no
    // thread): the logger then stays stopped.
    static bool Init(char* path, unsigned long flags);

    // Adds one entry: `format` and the arguments after it as for printf, the
    // message cut to 131,071 bytes and the whole entry (time-stamp line and
    // prefix included) likewise. Does nothing while the logger is stopped.
    // A write that fails loses the entry without notice.
    static void Write(char const* format, ...) __attribute__((format(printf, 1, 2)));

    // Stops the writer thread after its last flush, appends the footer and
    // returns the logger to stopped, so that Init may start a new run. No effect
    // while the logger is stopped.
    static void Dispose();
};

// A scope tracer: logs "<name> <text> <number>  ::<< <name> in. >>" through
// ZQLogger::Write when made, and the same with "out and tick ..." and the
// milliseconds that passed when destroyed. `name` and `text` may be NULL (taken
// as empty) and are copied, cut to 259 bytes. While the logger is stopped the
// entries are dropped. Used by the thread that made it.
class ZQ_EXPORT CLogInOut {
public:
    CLogInOut(char const* name, char const* text, unsigned int number);
    ~CLogInOut();

private:
    char szName[260];
    char szText[260];
    unsigned int nNumber;
    unsigned long ullStartTime;  // GetTickCountPro() when made, in milliseconds
};

}  // namespace libzq::core

#endif  // ZQ_BASE_LOGGER_LOGGER_H
