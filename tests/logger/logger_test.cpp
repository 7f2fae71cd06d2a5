/*
 * Runs the logger from Init through Write to Dispose and compares the resulting file, and where it
 * matters the console, with exact text. Entries are collected in a memory buffer that a writer
 * thread empties after each whole second, so tests about order first wait for a quiet part of the
 * second. Stamps and ticks are replaced by placeholders before comparing. The logger is
 * process-wide state: each run must be ended by Dispose before the next Init can take effect, and
 * the fixture's TearDown does so when a test stops early. The last test sends scope tracers
 * through a running logger.
 */
#include "core/zq_base/logger/logger.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using libzq::core::CLogInOut;
using libzq::core::ZQLogger;
using zq_test::ReadFile;
using zq_test::ScopedEnv;

// Part of the default log path, the module lines and the entry prefixes, so the test program must
// run under this name.
constexpr char kProcessName[] = "zq_logger_tests";
// Size of the logger's buffer as the tests assume it; one entry can hold at most kBuffer - 1 =
// 131,071 bytes.
constexpr std::size_t kBuffer = 131072;
const std::string kFooterEnd =
    "------------------------------------------------------------------------------------------"
    "------------------\n\n";

// The kernel's thread id, which is what the log shows. Call it on the thread that calls Init and
// Write, or the expected text will not match.
std::string ThreadNumber() { return std::to_string(syscall(SYS_gettid)); }

// Stamps and tick columns change from run to run; the rest of the text does not.
std::string Normalise(const std::string& text) {
    static const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})");
    // Matches a right-aligned column of exactly ten characters, enough for the largest 32-bit
    // value, 4294967295. A column of another width stays in the text and makes the comparison
    // fail.
    static const std::regex tick(R"(Time: [ \d]{9}\d )");
    return std::regex_replace(std::regex_replace(text, stamp, "<stamp>"), tick, "Time: <tick> ");
}

// Wall-clock time rather than a steady clock, because the flushes are tied to whole seconds of the
// wall clock.
double WallSeconds() {
    timeval now{};
    gettimeofday(&now, nullptr);
    return static_cast<double>(now.tv_sec) + now.tv_usec / 1e6;
}

// The writer thread flushes just after each whole second: wait until the clock is
// well inside a second, so that the next few milliseconds see no flush.
void WaitUntilMidSecond() {
    for (;;) {
        // The clock is read twice. If a second begins between the readings the result is slightly
        // negative, which fails the test below and simply leads to another round.
        const double fraction = WallSeconds() - static_cast<long>(WallSeconds());
        // The upper bound leaves at least 0.4 s before the next whole second, and the window of
        // 0.5 s is far wider than the 20 ms sleep, so it is not normally stepped over.
        if (fraction > 0.1 && fraction < 0.6) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A temporary HOME with no XDG settings, so the default log folder lies inside it.
class LoggerTest : public ::testing::Test {
protected:
    zq_test::TempDir home_;
    ScopedEnv env_home_{"HOME", home_.str()};
    ScopedEnv env_data_{"XDG_DATA_HOME", std::nullopt};

    // Runs before the members are destroyed, so the logger stops while home_ and the environment
    // overrides still exist. After a test that already called Dispose it has no effect.
    void TearDown() override { ZQLogger::Dispose(); }

    std::string LogFolder() const {
        return home_.str() + "/.local/share/" + kProcessName + "/logs/";
    }
    std::string DefaultLog() const { return LogFolder() + kProcessName + ".log"; }
    // The two header lines that flag 0x01 adds. The module path is only composed as text; the
    // Applications folder need not exist.
    std::string ModuleLines() const {
        return std::string("Module Name: ") + kProcessName + "\nModule Path<" +
               std::to_string(getpid()) + "." + ThreadNumber() + ">: " + home_.str() +
               "/Applications/" + kProcessName + "/\n";
    }
    // Takes the path by value because Init wants a writable char pointer. The string is gone once
    // Start returns, so these tests also depend on the logger keeping its own copy.
    static bool Start(std::string path, unsigned long flags) {
        return ZQLogger::Init(path.data(), flags);
    }
};

// The cases show what the flag bits do: 0x01 adds the module lines, 0x08 the time lines and
// stamps, 0x20 the console copy. The process name before an entry needs 0x01 and 0x08 together,
// and the thread number needs 0x04 as well. So 0x2D, which is 0x20 + 0x08 + 0x04 + 0x01, turns on
// everything seen here. The console receives the entries alone, without header or footer.
TEST_F(LoggerTest, ExactTextOfARunForEachFlagSet) {
    const std::string lib = "Lib Version: " ZQ_TEST_LIBRARY_VERSION "\n\n";
    const std::string start = "Start Time: <tick> <stamp>\n";
    const std::string end = "End Time: <tick> <stamp>\n";
    const std::string name = kProcessName;
    const std::string tid = ThreadNumber();
    const std::string plain = "first 1\nsecond\n";
    const std::string named = " <stamp>\n" + name + ":: first 1\n <stamp>\n" + name + ":: second\n";
    const std::string numbered = " <stamp>\n" + name + "<" + tid + ">:: first 1\n <stamp>\n" +
                                 name + "<" + tid + ">:: second\n";
    struct Case {
        unsigned long flags;
        std::string file;
        std::string console;
    } cases[] = {
        {0x00, lib + plain + "\n" + kFooterEnd, ""},
        // The thread flag alone, or with the module flag but no time, adds nothing.
        {0x04, lib + plain + "\n" + kFooterEnd, ""},
        {0x01, ModuleLines() + lib + plain + "\n" + kFooterEnd, ""},
        {0x05, ModuleLines() + lib + plain + "\n" + kFooterEnd, ""},
        {0x08, start + lib + " <stamp>\nfirst 1\n <stamp>\nsecond\n\n" + end + kFooterEnd, ""},
        {0x09, ModuleLines() + start + lib + named + "\n" + end + kFooterEnd, ""},
        {0x0D, ModuleLines() + start + lib + numbered + "\n" + end + kFooterEnd, ""},
        {0x20, lib + plain + "\n" + kFooterEnd, plain},
        {0x2D, ModuleLines() + start + lib + numbered + "\n" + end + kFooterEnd, numbered},
        // Bits outside the table change nothing.
        {0xFFFFFF00ul, lib + plain + "\n" + kFooterEnd, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
        // A file for each case, since a run appends to an existing log. The number is decimal
        // here: 0x2D gives flags_45.log.
        const std::string path = home_ / ("flags_" + std::to_string(c.flags) + ".log");
        testing::internal::CaptureStdout();
        ASSERT_TRUE(Start(path, c.flags));
        ZQLogger::Write("first %d", 1);
        ZQLogger::Write("%s", "second");
        ZQLogger::Dispose();
        EXPECT_EQ(Normalise(testing::internal::GetCapturedStdout()), c.console);
        EXPECT_EQ(Normalise(ReadFile(path)), c.file);
    }
}

TEST_F(LoggerTest, StampsAndTicksAreCurrent) {
    // The log prints only the low 32 bits of the tick count, so the values it is compared with are
    // cut the same way.
    const std::uint64_t before = libzq::core::GetTickCount() & 0xFFFFFFFFu;
    ASSERT_TRUE(Start(home_ / "t.log", 0x08));
    ZQLogger::Dispose();
    const std::uint64_t after = libzq::core::GetTickCount() & 0xFFFFFFFFu;
    std::smatch match;
    // Kept in a named string because the match results point into it. Each number is converted
    // before the next search replaces the match.
    const std::string text = ReadFile(home_ / "t.log");
    ASSERT_TRUE(std::regex_search(text, match, std::regex(R"(Start Time: +(\d+) )")));
    const std::uint64_t start = std::stoull(match[1]);
    ASSERT_TRUE(std::regex_search(text, match, std::regex(R"(End Time: +(\d+) )")));
    const std::uint64_t end = std::stoull(match[1]);
    EXPECT_LE(before, start);
    EXPECT_LE(start, end);
    EXPECT_LE(end, after);
    // The stamp is today's local date.
    const std::time_t now = std::time(nullptr);
    char today[16];
    std::strftime(today, sizeof today, "%Y-%m-%d", std::localtime(&now));
    EXPECT_NE(text.find(std::string("Start Time: ")), std::string::npos);
    EXPECT_NE(text.find(std::string(" ") + today + " "), std::string::npos) << text;
}

// A null path selects the default file, and the second run is appended after the first one's
// footer instead of replacing it.
TEST_F(LoggerTest, TwoRunsOnTheDefaultFileFollowEachOther) {
    ASSERT_TRUE(ZQLogger::Init(nullptr, 0));
    ZQLogger::Write("run %d", 1);
    ZQLogger::Dispose();
    ASSERT_TRUE(ZQLogger::Init(nullptr, 0));
    ZQLogger::Write("run %d", 2);
    ZQLogger::Dispose();
    const std::string run = "Lib Version: " ZQ_TEST_LIBRARY_VERSION "\n\nrun N\n\n" + kFooterEnd;
    EXPECT_EQ(ReadFile(DefaultLog()), std::regex_replace(run, std::regex("N"), "1") +
                                          std::regex_replace(run, std::regex("N"), "2"));
}

TEST_F(LoggerTest, NothingIsWrittenOutsideARun) {
    testing::internal::CaptureStdout();
    ZQLogger::Write("before init");
    { CLogInOut trace("before", "init", 1); }
    ZQLogger::Dispose();  // without Init: no effect, no file
    ZQLogger::Dispose();
    // Neither Write, the tracer nor Dispose may create the default log folder without a run.
    EXPECT_FALSE(fs::exists(home_.path() / ".local"));

    // Flag 0x20 copies entries to the console, so the captured output would also reveal an entry
    // accepted before or after the run.
    ASSERT_TRUE(Start(home_ / "run.log", 0x20));
    ZQLogger::Write("inside");
    ZQLogger::Dispose();
    ZQLogger::Write("after dispose");
    { CLogInOut trace("after", "dispose", 2); }
    ZQLogger::Dispose();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "inside\n");
    EXPECT_EQ(ReadFile(home_ / "run.log"),
              "Lib Version: " ZQ_TEST_LIBRARY_VERSION "\n\ninside\n\n" + kFooterEnd);
}

TEST_F(LoggerTest, PathInAMissingFolderFailsButMakesTheLogsFolder) {
    const std::string missing = home_ / "no/such/folder/x.log";
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Start(missing, 0x2D));
    ZQLogger::Write("after a failed init");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Init creates the default logs folder even when given another path, but it does not create
    // the missing folders of that path.
    EXPECT_TRUE(fs::is_directory(LogFolder()));
    EXPECT_TRUE(fs::is_empty(LogFolder()));
    EXPECT_FALSE(fs::exists(home_.path() / "no"));

    // A failed start leaves the logger stopped; the next Init starts afresh.
    ASSERT_TRUE(Start(home_ / "ok.log", 0));
    ZQLogger::Dispose();
    EXPECT_EQ(ReadFile(home_ / "ok.log"),
              "Lib Version: " ZQ_TEST_LIBRARY_VERSION "\n\n\n" + kFooterEnd);
}

TEST_F(LoggerTest, PathsMustFitFiveHundredTwentyBytes) {
    // Components stay below the file system's 255-byte limit; only the total matters.
    const std::string folder = home_ / (std::string(200, 'd') + "/" + std::string(200, 'e'));
    fs::create_directories(folder);
    const std::string base = folder + "/";
    // Fills the path up to 519 bytes, which with the terminator makes 520. If base has 425 bytes,
    // 94 letters are added. The temporary folder's path must be short enough for base to stay
    // below 519, because the subtraction is unsigned.
    const std::string fits = base + std::string(519 - base.size(), 'q');
    const std::string too_long = fits + "q";
    EXPECT_FALSE(Start(too_long, 0x08));
    EXPECT_FALSE(fs::exists(too_long));
    // The clean-up of that failure ends the run on the default path, set by then.
    EXPECT_EQ(Normalise(ReadFile(DefaultLog())), "\nEnd Time: <tick> <stamp>\n" + kFooterEnd);

    ASSERT_TRUE(Start(fits, 0));
    ZQLogger::Dispose();
    EXPECT_EQ(ReadFile(fits), "Lib Version: " ZQ_TEST_LIBRARY_VERSION "\n\n\n" + kFooterEnd);

    // An empty path names no file: the header cannot be written.
    fs::remove(DefaultLog());
    EXPECT_FALSE(Start("", 0));
    EXPECT_FALSE(fs::exists(DefaultLog()));
}

// Init during a run reports success but ignores its arguments: the entry goes to the first file,
// and flag 0x20 of the second call does not bring it to the console.
TEST_F(LoggerTest, SecondInitChangesNothing) {
    ASSERT_TRUE(Start(home_ / "first.log", 0));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Start(home_ / "second.log", 0x2D));
    ZQLogger::Write("entry");
    ZQLogger::Dispose();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(ReadFile(home_ / "first.log"),
              "Lib Version: " ZQ_TEST_LIBRARY_VERSION "\n\nentry\n\n" + kFooterEnd);
    EXPECT_FALSE(fs::exists(home_ / "second.log"));
}

// With flags 0 an entry is its message and "\n". An entry of 131,070 bytes still fits
// the empty buffer, so the short one after it goes straight to the file ahead of it; one
// of 131,071 bytes goes straight to the file itself. A message too long for the entry
// loses its end and the line end.
TEST_F(LoggerTest, EntriesThatDoNotFitTheBufferGoAheadOfIt) {
    const std::string header = "Lib Version: " ZQ_TEST_LIBRARY_VERSION "\n\n";
    const std::string footer = "\n" + kFooterEnd;
    const std::string fits(kBuffer - 3, 'a');     // entry of 131,070 bytes
    const std::string too_big(kBuffer - 2, 'b');  // entry of 131,071 bytes
    const std::string overlong(200000, 'c');      // cut to 131,071 bytes
    struct Case {
        const char* name;
        std::string first;
        std::string expected_body;
    } cases[] = {
        {"131,070 bytes stay in the buffer", fits, "small\n" + fits + "\n"},
        {"131,071 bytes go to the file", too_big, too_big + "\nsmall\n"},
        {"overlong message is cut", overlong, overlong.substr(0, kBuffer - 1) + "small\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first seven characters of the names differ, giving 131,070.log, 131,071.log and
        // overlon.log.
        const std::string path = home_ / (std::string(c.name).substr(0, 7) + ".log");
        ASSERT_TRUE(Start(path, 0));
        // A flush between the two writes would empty the buffer and hide the order this test is
        // about.
        WaitUntilMidSecond();
        ZQLogger::Write("%s", c.first.c_str());
        ZQLogger::Write("small");
        ZQLogger::Dispose();
        // Compared inside EXPECT_TRUE so that a mismatch does not print texts of more than 131,000
        // bytes.
        EXPECT_TRUE(ReadFile(path) == header + c.expected_body + footer);
    }
}

TEST_F(LoggerTest, OverflowEntryStandsBeforeOlderBufferedOnes) {
    const std::string path = home_ / "order.log";
    ASSERT_TRUE(Start(path, 0x0D));
    WaitUntilMidSecond();
    ZQLogger::Write("older one");
    ZQLogger::Write("older two");
    // The message alone is as large as the buffer, so with its stamp and prefix it is cut and goes
    // straight to the file, ahead of the two waiting entries.
    const std::string big(kBuffer, 'x');
    ZQLogger::Write("%s", big.c_str());
    ZQLogger::Dispose();
    const std::string text = ReadFile(path);
    const std::string prefix = std::string(kProcessName) + "<" + ThreadNumber() + ">:: ";
    const std::size_t big_at = text.find(prefix + "xxx");
    const std::size_t one_at = text.find(prefix + "older one\n");
    const std::size_t two_at = text.find(prefix + "older two\n");
    ASSERT_NE(big_at, std::string::npos);
    EXPECT_LT(big_at, one_at);
    // If "older one" were missing, its position would be npos, the largest value, and this
    // comparison would fail. A missing "older two" is caught by the last check of the test.
    EXPECT_LT(one_at, two_at);
    // The entry kept 131,071 bytes: its time-stamp line, its prefix and the start of the
    // message, without a line end, so the next entry's time-stamp line follows at once.
    const std::size_t kept = kBuffer - 1 - (1 + 23 + 1) - prefix.size();
    const std::size_t message_at = big_at + prefix.size();
    EXPECT_EQ(text.find_first_not_of('x', message_at) - message_at, kept);
    EXPECT_EQ(text[message_at + kept], ' ');
    EXPECT_NE(text.find("older two\n\nEnd Time: "), std::string::npos);
}

TEST_F(LoggerTest, EntryWrittenJustBeforeDisposeStandsBeforeTheFooter) {
    const std::string path = home_ / "last.log";
    ASSERT_TRUE(Start(path, 0));
    WaitUntilMidSecond();
    ZQLogger::Write("the last word");
    // Still in the buffer: the writer thread has not woken since.
    EXPECT_EQ(ReadFile(path), "Lib Version: " ZQ_TEST_LIBRARY_VERSION "\n\n");
    // Dispose has to empty the buffer before it writes the footer, or the entry would be lost or
    // stand after it.
    ZQLogger::Dispose();
    EXPECT_EQ(ReadFile(path),
              "Lib Version: " ZQ_TEST_LIBRARY_VERSION "\n\nthe last word\n\n" + kFooterEnd);
}

TEST_F(LoggerTest, EntryReachesTheFileAfterTheNextWholeSecond) {
    const std::string path = home_ / "flush.log";
    ASSERT_TRUE(Start(path, 0));
    WaitUntilMidSecond();
    const double written_at = WallSeconds();
    ZQLogger::Write("flushed");
    const std::string expected = "Lib Version: " ZQ_TEST_LIBRARY_VERSION "\n\nflushed\n";
    double seen_at = 0;
    // Polls for up to 2.5 s, which spans at least two whole seconds and so leaves room for a late
    // wake-up.
    while (WallSeconds() < written_at + 2.5) {
        if (ReadFile(path) == expected) {
            seen_at = WallSeconds();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_NE(seen_at, 0) << "not flushed within 2.5 s";
    // An entry written at 100.3 must not be seen before 101.0; an earlier sighting would mean that
    // Write had bypassed the buffer.
    EXPECT_GE(seen_at, static_cast<double>(static_cast<long>(written_at) + 1));
}

TEST_F(LoggerTest, RemovedLogFileIsCreatedAgainWithoutHeader) {
    const std::string path = home_ / "removed.log";
    ASSERT_TRUE(Start(path, 0));
    ZQLogger::Write("before");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // Waits until "before" has left the buffer. If the file were removed sooner, that entry would
    // land in the new file and break the expected text.
    while (ReadFile(path).find("before\n") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(fs::remove(path));
    ZQLogger::Write("after");
    ZQLogger::Dispose();
    // The new file appears under the old name, so the logger has to open the path again; writing
    // through a handle kept from before the removal would go to the deleted file.
    EXPECT_EQ(ReadFile(path), "after\n\n" + kFooterEnd);
}

// --- the scope tracer, through a running logger ---

TEST_F(LoggerTest, TracerLogsEntryAndExit) {
    const std::string path = home_ / "trace.log";
    ASSERT_TRUE(Start(path, 0));
    const std::string long_name(300, 'n');
    const std::string name259(259, 'n');
    {
        // The constructor logs the "in" line and the destructor the "out" line. The inner block
        // ends before Dispose, so the exits are logged during the run, in reverse order of
        // construction.
        CLogInOut named("Load", "song.mp3", 7);
        CLogInOut empty(nullptr, nullptr, 0);
        // The number is printed as a signed 32-bit value, so 2147483648 appears as -2147483648.
        // Null texts print as empty.
        CLogInOut no_text("f", nullptr, 2147483648u);
        // Declared last and so destroyed first, which puts its two lines next to each other. They
        // are identical, because the cut removes the part that tells entry from exit.
        CLogInOut long_one(long_name.c_str(), "t", 1);
    }
    ZQLogger::Dispose();
    const std::string text =
        std::regex_replace(ReadFile(path), std::regex(R"(tick \d+ ms)"), "tick N ms");
    // " ::<< " and the name fill the tracer's 259 characters before " in. >>".
    const std::string cut_in = " ::<< " + std::string(253, 'n');
    const std::string expected = "Lib Version: " ZQ_TEST_LIBRARY_VERSION
                                 "\n\n"
                                 "Load song.mp3 7  ::<< Load in. >>\n"
                                 "  0  ::<<  in. >>\n"
                                 "f  -2147483648  ::<< f in. >>\n" +
                                 name259 + " t 1 " + cut_in + "\n" + name259 + " t 1 " + cut_in +
                                 "\n" +
                                 "f  -2147483648  ::<< f out and tick N ms. >>\n"
                                 "  0  ::<<  out and tick N ms. >>\n"
                                 "Load song.mp3 7  ::<< Load out and tick N ms. >>\n\n" +
                                 kFooterEnd;
    EXPECT_EQ(text, expected);
}

}  // namespace
