#include "core/zq_base/logger/logger.h"

#include <pthread.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "core/zq_base/filesystem/path.h"
#include "core/zq_base/logger/scope_text.h"
#include "core/zq_base/logger/tick_math.h"
#include "core/zq_base/platform/clock.h"
#include "core/zq_base/platform/folders.h"
#include "core/zq_base/platform/process.h"
#include "core/zq_base/platform/time_stamp.h"
#include "core/zq_base/support/scoped_file.h"

namespace libzq::core {
namespace {

// Size of the entry buffer and of every text composed for the file.
constexpr unsigned long kBufferSize = 131072;
constexpr std::size_t kFieldSize = 520;
// The project version, given by the build.
constexpr char kLibraryVersion[] = ZQ_BASE_VERSION;
constexpr char kSeparator[] =
    "------------------------------------------------------------------------------------------"
    "------------------\n\n";
static_assert(sizeof kSeparator - 1 == 108 + 2);

// What Init has made so far, so that Dispose undoes exactly that.
enum CreatedBits : unsigned {
    kMadeBufferLock = 1u << 0,
    kMadeStopCondition = 1u << 1,
    kMadeStopLock = 1u << 2,
    kMadeThreadAttr = 1u << 3,
    kMadeThread = 1u << 4,
};

// The logger's whole state. All zero while stopped.
struct _LOGGER_PARAM {
    bool bInitialized;
    unsigned long ulFlags;
    unsigned long ullStartTick;  // GetTickCountEx() when Init ran
    char* pBuffer;               // kBufferSize bytes, entries waiting for the writer thread
    unsigned long ulBufferUsed;
    unsigned long ulBufferSize;
    pthread_t hThread;
    pthread_attr_t threadAttr;
    pthread_mutex_t csBuffer;  // pBuffer, ulBufferUsed and every file write while the thread runs
    pthread_mutexattr_t csBufferAttr;
    pthread_cond_t condStop;
    pthread_condattr_t condStopAttr;
    pthread_mutex_t csStop;  // bStopRequested
    pthread_mutexattr_t csStopAttr;
    bool bStopRequested;
    char szLogFile[kFieldSize];
    char szModulePath[kFieldSize];
    char szModuleName[kFieldSize];
    unsigned created;  // CreatedBits
};

_LOGGER_PARAM g_LoggerParam;

// The low 32 bits of GetTickCount, for the log's start and end lines.
unsigned long GetTickCountEx() { return ticks::LowTickBits(GetTickCount()); }

// The kernel's thread id, kept per thread: asking for it is a system call. A
// forked child's thread has a new id, so the child forgets the parent's
// (ForgetRunInChild).
thread_local long t_thread_number = 0;

long ThreadNumber() {
    if (t_thread_number == 0) t_thread_number = platform::CurrentThreadIdentifier();
    return t_thread_number;
}

bool HasFlags(unsigned long flags, unsigned long wanted) { return (flags & wanted) == wanted; }

// Copies `text` and its NUL into a 520-byte field; false, writing nothing, when it does not fit.
bool CopyField(char (&field)[kFieldSize], std::string_view text) {
    if (text.size() + 1 > kFieldSize) return false;
    std::memcpy(field, text.data(), text.size());
    field[text.size()] = '\0';
    return true;
}

// Appends printf-style pieces to a fixed buffer, each with the room that is left,
// so an overlong text loses its end.
class TextBuilder {
public:
    TextBuilder(char* buffer, std::size_t size) : buffer_(buffer), size_(size) {
        buffer_[0] = '\0';
    }

    void Append(char const* format, ...) __attribute__((format(printf, 2, 3))) {
        if (length_ + 1 >= size_) return;
        va_list args;
        va_start(args, format);
        const int written = std::vsnprintf(buffer_ + length_, size_ - length_, format, args);
        va_end(args);
        if (written > 0) length_ = std::min(length_ + static_cast<std::size_t>(written), size_ - 1);
        buffer_[length_] = '\0';
    }

    char const* text() const { return buffer_; }
    std::size_t length() const { return length_; }

private:
    char* buffer_;
    std::size_t size_;
    std::size_t length_ = 0;
};

// Appends `size` bytes to the record's log file, opened for this write only.
// True only when all of them reached the file.
bool WriteLogFile(_LOGGER_PARAM* param, char const* data, unsigned long size) {
    if (param->szLogFile[0] == '\0') return false;
    support::ScopedFile file(std::fopen(param->szLogFile, "a+"));
    if (!file) return false;
    std::fseek(file.get(), 0, SEEK_END);
    const std::size_t written = std::fwrite(data, 1, size, file.get());
    // The bytes are only on their way until the close, which can fail as well.
    return support::CloseFile(file) && written == size;
}

// --- the writer thread ---

// 100 microseconds after the next whole second of the wall clock.
timespec NextFlushDeadline() {
    timeval now{};
    gettimeofday(&now, nullptr);
    timespec deadline{};
    deadline.tv_sec = now.tv_sec + 1;
    deadline.tv_nsec = 100000;
    return deadline;
}

// Waits until `deadline` or a stop request; true when a stop was requested.
bool WaitForDeadlineOrStop(_LOGGER_PARAM& param, timespec const& deadline) {
    pthread_mutex_lock(&param.csStop);
    while (!param.bStopRequested) {
        // 0 is a wake-up that may be spurious; anything else (a timeout) ends the wait.
        if (pthread_cond_timedwait(&param.condStop, &param.csStop, &deadline) != 0) break;
    }
    const bool stop = param.bStopRequested;
    pthread_mutex_unlock(&param.csStop);
    return stop;
}

void FlushBuffer(_LOGGER_PARAM& param) {
    pthread_mutex_lock(&param.csBuffer);
    if (param.ulBufferUsed != 0) {
        // A failed flush loses these entries; holding them would only stall every writer.
        WriteLogFile(&param, param.pBuffer, param.ulBufferUsed);
        param.ulBufferUsed = 0;
    }
    pthread_mutex_unlock(&param.csBuffer);
}

void* DefaultLogThreadRoutine(void* argument) {
    auto* param = static_cast<_LOGGER_PARAM*>(argument);
    for (;;) {
        const bool stop = WaitForDeadlineOrStop(*param, NextFlushDeadline());
        FlushBuffer(*param);
        if (stop) return nullptr;
    }
}

// --- fork ---
//
// A child has only the thread that forked: a lock another thread held at that
// moment would stay held in the child for good, and the writer thread is gone.
// So the logger's locks are taken around the fork (no thread waits for one
// lock while it holds the other, so taking both cannot deadlock), and the
// child starts with the logger stopped: the run, its buffered entries and its
// footer are the parent's.

// Set by LockForFork; the fork handlers of concurrent forks never overlap.
bool g_locked_for_fork = false;
bool g_fork_handlers_registered = false;

void LockForFork() {
    _LOGGER_PARAM& param = g_LoggerParam;
    if (!param.bInitialized) return;
    pthread_mutex_lock(&param.csStop);
    pthread_mutex_lock(&param.csBuffer);
    g_locked_for_fork = true;
}

void UnlockAfterFork() {
    if (!g_locked_for_fork) return;
    g_locked_for_fork = false;
    pthread_mutex_unlock(&g_LoggerParam.csBuffer);
    pthread_mutex_unlock(&g_LoggerParam.csStop);
}

void ForgetRunInChild() {
    t_thread_number = 0;
    if (!g_locked_for_fork) return;
    UnlockAfterFork();
    // Zeroed, not destroyed: the condition variable still counts the parent's
    // writer thread among its waiters, and destroying it would wait for that
    // thread. Init makes the locks anew.
    delete[] g_LoggerParam.pBuffer;
    g_LoggerParam = _LOGGER_PARAM{};
}

bool RegisterForkHandlers() {
    if (!g_fork_handlers_registered) {
        g_fork_handlers_registered =
            pthread_atfork(LockForFork, UnlockAfterFork, ForgetRunInChild) == 0;
    }
    return g_fork_handlers_registered;
}

// --- Init's steps ---

// The logs folder (made even when the caller names its own file), the default
// log file, the module path and the module name.
bool SetUpPaths(_LOGGER_PARAM& param) {
    char folder[kFieldSize] = {};
    if (!ZQPath::GetFilePath(ZQPath::PATH_APP_SUPPORT, "/logs/", folder)) return false;
    if (!platform::CreateDirectoryWithParents(folder)) return false;
    const std::optional<std::string> name = platform::ProcessName();
    if (!name) return false;
    if (!CopyField(param.szLogFile, std::string(folder) + *name + ".log")) return false;
    if (!ZQPath::GetFilePath(ZQPath::PATH_APP_ROOT, nullptr, param.szModulePath)) return false;
    return CopyField(param.szModuleName, *name);
}

bool MakeMutex(pthread_mutex_t& mutex, pthread_mutexattr_t& attr) {
    if (pthread_mutexattr_init(&attr) != 0) return false;
    const bool made = pthread_mutex_init(&mutex, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    return made;
}

bool MakeCondition(pthread_cond_t& condition, pthread_condattr_t& attr) {
    if (pthread_condattr_init(&attr) != 0) return false;
    const bool made = pthread_cond_init(&condition, &attr) == 0;
    pthread_condattr_destroy(&attr);
    return made;
}

bool MakeLocks(_LOGGER_PARAM& param) {
    if (!MakeMutex(param.csBuffer, param.csBufferAttr)) return false;
    param.created |= kMadeBufferLock;
    if (!MakeCondition(param.condStop, param.condStopAttr)) return false;
    param.created |= kMadeStopCondition;
    if (!MakeMutex(param.csStop, param.csStopAttr)) return false;
    param.created |= kMadeStopLock;
    return true;
}

bool WriteHeader(_LOGGER_PARAM& param) {
    char header[4096];
    TextBuilder text(header, sizeof header);
    if (HasFlags(param.ulFlags, LOGGER_FLAG_MODULE)) {
        text.Append("Module Name: %s\n", param.szModuleName);
        text.Append("Module Path<%u.%ld>: %s\n",
                    static_cast<unsigned>(platform::ProcessIdentifier()), ThreadNumber(),
                    param.szModulePath);
    }
    if (HasFlags(param.ulFlags, LOGGER_FLAG_TIME)) {
        char stamp[platform::kTimeStampLength + 1];
        platform::FormatLocalTimeStamp(stamp);
        text.Append("Start Time: %10u %s\n", static_cast<unsigned>(param.ullStartTick), stamp);
    }
    text.Append("Lib Version: %s\n", kLibraryVersion);
    text.Append("\n");
    return WriteLogFile(&param, text.text(), text.length());
}

bool StartWriterThread(_LOGGER_PARAM& param) {
    if (pthread_attr_init(&param.threadAttr) != 0) return false;
    param.created |= kMadeThreadAttr;
    if (pthread_create(&param.hThread, &param.threadAttr, DefaultLogThreadRoutine, &param) != 0) {
        return false;
    }
    param.created |= kMadeThread;
    return true;
}

bool StartRun(_LOGGER_PARAM& param, char const* path, unsigned long flags) {
    if (!RegisterForkHandlers()) return false;
    if (!SetUpPaths(param)) return false;
    param.ullStartTick = GetTickCountEx();
    param.pBuffer = new (std::nothrow) char[kBufferSize];
    if (param.pBuffer == nullptr) return false;
    param.ulFlags = flags;
    param.ulBufferUsed = 0;
    param.ulBufferSize = kBufferSize;
    if (!MakeLocks(param)) return false;
    if (path != nullptr && !CopyField(param.szLogFile, path)) return false;
    // The header goes straight to the file, before the writer thread exists.
    if (!WriteHeader(param)) return false;
    return StartWriterThread(param);
}

// --- Dispose's steps ---

void StopWriterThread(_LOGGER_PARAM& param) {
    if ((param.created & kMadeThread) == 0) return;
    pthread_mutex_lock(&param.csStop);
    param.bStopRequested = true;
    pthread_cond_signal(&param.condStop);
    pthread_mutex_unlock(&param.csStop);
    pthread_join(param.hThread, nullptr);
}

void DestroyLocks(_LOGGER_PARAM& param) {
    if (param.created & kMadeThreadAttr) pthread_attr_destroy(&param.threadAttr);
    if (param.created & kMadeBufferLock) pthread_mutex_destroy(&param.csBuffer);
    if (param.created & kMadeStopCondition) pthread_cond_destroy(&param.condStop);
    if (param.created & kMadeStopLock) pthread_mutex_destroy(&param.csStop);
}

void WriteFooter(_LOGGER_PARAM& param) {
    char footer[1024];
    TextBuilder text(footer, sizeof footer);
    text.Append("\n");
    if (HasFlags(param.ulFlags, LOGGER_FLAG_TIME)) {
        char stamp[platform::kTimeStampLength + 1];
        platform::FormatLocalTimeStamp(stamp);
        text.Append("End Time: %10u %s\n", static_cast<unsigned>(GetTickCountEx()), stamp);
    }
    text.Append("%s", kSeparator);
    WriteLogFile(&param, text.text(), text.length());
}

// --- Write's steps ---

// The time-stamp line and the module prefix of an entry, at the start of `entry`.
// Returns their length; at most 25 + 519 + 24 bytes, so they always fit.
std::size_t ComposeEntryPrefix(_LOGGER_PARAM const& param, char* entry) {
    const unsigned long flags = param.ulFlags;
    if (!HasFlags(flags, LOGGER_FLAG_TIME)) return 0;
    std::size_t length = 0;
    entry[length++] = ' ';
    length += platform::FormatLocalTimeStamp(entry + length);
    entry[length++] = '\n';
    if (!HasFlags(flags, LOGGER_FLAG_MODULE)) return length;
    const std::size_t name_length = std::strlen(param.szModuleName);
    std::memcpy(entry + length, param.szModuleName, name_length);
    length += name_length;
    if (HasFlags(flags, LOGGER_FLAG_THREADID)) {
        entry[length++] = '<';
        length = static_cast<std::size_t>(
            std::to_chars(entry + length, entry + length + 24, ThreadNumber()).ptr - entry);
        entry[length++] = '>';
    }
    std::memcpy(entry + length, ":: ", 3);
    return length + 3;
}

// Formats the message after the prefix and ends the entry with "\n", all cut so
// that the entry keeps at most kBufferSize - 1 bytes. Returns the entry's length.
// Formatting in place gives the same text as a message buffer of its own: the
// message could only lose more of its end than the entry's room cuts anyway.
std::size_t ComposeEntryMessage(char* entry, std::size_t prefix, char const* format, va_list args) {
    const std::size_t room = kBufferSize - prefix;
    const int written = std::vsnprintf(entry + prefix, room, format, args);
    std::size_t message = 0;
    if (written > 0) {
        // A "%c" of 0 ends the text there, as the entry is a C string from here on.
        message = ::strnlen(entry + prefix, std::min(static_cast<std::size_t>(written), room - 1));
    }
    std::size_t length = prefix + message;
    if (length + 1 < kBufferSize) entry[length++] = '\n';
    entry[length] = '\0';
    return length;
}

void AppendEntry(_LOGGER_PARAM& param, char const* entry, std::size_t length) {
    pthread_mutex_lock(&param.csBuffer);
    if (param.ulBufferUsed + length + 1 < param.ulBufferSize) {
        std::memcpy(param.pBuffer + param.ulBufferUsed, entry, length + 1);
        param.ulBufferUsed += length;
    } else {
        // Too big for what is left: straight to the file, ahead of what is buffered.
        WriteLogFile(&param, entry, length);
    }
    pthread_mutex_unlock(&param.csBuffer);
}

}  // namespace

namespace scope_text {
namespace {

// printf into a tracer buffer; the text is cut to kTextSize - 1 bytes by design.
void PrintCut(char (&out)[kTextSize], char const* format, ...)
    __attribute__((format(printf, 2, 3)));

void PrintCut(char (&out)[kTextSize], char const* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(out, kTextSize, format, args);
    va_end(args);
}

}  // namespace

void CopyCut(char (&out)[kTextSize], char const* source) {
    const std::size_t length = source == nullptr ? 0 : strnlen(source, kTextSize - 1);
    if (length != 0) std::memcpy(out, source, length);
    out[length] = '\0';
}

void FormatEntered(char const* name, char (&out)[kTextSize]) {
    PrintCut(out, " ::<< %s in. >>", name);
}

void FormatLeft(char const* name, std::uint64_t elapsed_ms, char (&out)[kTextSize]) {
    const auto ms = static_cast<unsigned long long>(elapsed_ms);
    if (ms < 1000) {
        PrintCut(out, " ::<< %s out and tick %llu ms. >>", name, ms);
    } else if (ms < 60000) {
        PrintCut(out, " ::<< %s out and tick %llu s %llu ms. >>", name, ms / 1000, ms % 1000);
    } else {
        PrintCut(out, " ::<< %s out and tick %llu min %llu s %llu ms. >>", name, ms / 60000,
                 ms % 60000 / 1000, ms % 1000);
    }
}

}  // namespace scope_text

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

bool ZQLogger::Init(char* path, unsigned long flags) {
    _LOGGER_PARAM& param = g_LoggerParam;
    if (param.bInitialized) return true;
    param = _LOGGER_PARAM{};
    if (!StartRun(param, path, flags)) {
        Dispose();
        return false;
    }
    param.bInitialized = true;
    return true;
}

void ZQLogger::Write(char const* format, ...) {
    _LOGGER_PARAM& param = g_LoggerParam;
    if (!param.bInitialized || format == nullptr) return;
    // Not zeroed: every byte that is read has been written first.
    char entry[kBufferSize];
    const std::size_t prefix = ComposeEntryPrefix(param, entry);
    va_list args;
    va_start(args, format);
    const std::size_t length = ComposeEntryMessage(entry, prefix, format, args);
    va_end(args);
    if (HasFlags(param.ulFlags, LOGGER_FLAG_CONSOLE)) std::fwrite(entry, 1, length, stdout);
    AppendEntry(param, entry, length);
}

void ZQLogger::Dispose() {
    _LOGGER_PARAM& param = g_LoggerParam;
    // Its last pass flushes the buffer, so every entry stands before the footer.
    StopWriterThread(param);
    DestroyLocks(param);
    WriteFooter(param);
    delete[] param.pBuffer;
    param = _LOGGER_PARAM{};
}

CLogInOut::CLogInOut(char const* name, char const* text, unsigned int number) {
    ullStartTime = GetTickCountPro();
    scope_text::CopyCut(szName, name);
    scope_text::CopyCut(szText, text);
    nNumber = number;
    char message[scope_text::kTextSize];
    scope_text::FormatEntered(szName, message);
    // "%d": a number of 2^31 or more shows negative.
    ZQLogger::Write("%s %s %d %s", szName, szText, static_cast<int>(nNumber), message);
}

CLogInOut::~CLogInOut() {
    const std::uint64_t elapsed = GetTickCountPro() - ullStartTime;
    char message[scope_text::kTextSize];
    scope_text::FormatLeft(szName, elapsed, message);
    ZQLogger::Write("%s %s %d %s", szName, szText, static_cast<int>(nNumber), message);
}

}  // namespace libzq::core
