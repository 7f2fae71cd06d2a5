#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/zq_base/logger/logger.h"
#include "support/child_process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using libzq::core::ZQLogger;
using zq_test::ChildEnd;
using zq_test::RunInChild;

constexpr int kThreads = 8;
constexpr int kEntriesPerThread = 20000;
constexpr unsigned long kModuleTimeThread = 0x0D;

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

// A temporary HOME with no XDG settings, so the logs folder lies inside it.
class LoggerThreadsTest : public ::testing::Test {
protected:
    zq_test::TempDir home_;
    zq_test::ScopedEnv env_home_{"HOME", home_.str()};
    zq_test::ScopedEnv env_data_{"XDG_DATA_HOME", std::nullopt};

    void TearDown() override { ZQLogger::Dispose(); }
};

// The file holds exactly one run of flags 0x0D: the header, then every entry
// "thread t entry i of the run" with i below entries[t] once and whole, each
// thread with a number of its own, then the footer and nothing after it.
void ExpectOneRun(const std::string& file, const std::vector<int>& entries) {
    std::istringstream text(file);
    std::string line;
    const std::regex header(
        R"(Module Name: zq_logger_tests\nModule Path<\d+\.\d+>: [^\n]+\n)"
        R"(Start Time: [ \d]{10} \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\nLib Version: ([^\n]*)\n)");
    std::string head;
    for (int i = 0; i < 4 && std::getline(text, line); ++i) head += line + "\n";
    std::smatch version;
    ASSERT_TRUE(std::regex_match(head, version, header)) << head;
    ASSERT_EQ(version[1], ZQ_TEST_LIBRARY_VERSION);
    ASSERT_TRUE(std::getline(text, line) && line.empty());

    const std::regex stamp(R"( \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})");
    const std::regex entry(R"(zq_logger_tests<(\d+)>:: thread (\d) entry (\d+) of the run)");
    std::vector<std::vector<int>> seen;
    for (int count : entries) seen.emplace_back(count, 0);
    std::map<int, std::string> thread_numbers;
    int read = 0;
    while (std::getline(text, line) && !line.empty()) {
        ASSERT_TRUE(std::regex_match(line, stamp)) << "entry " << read << ": " << line;
        ASSERT_TRUE(std::getline(text, line));
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, entry)) << "entry " << read << ": " << line;
        const std::size_t t = std::stoul(match[2]);
        const int i = std::stoi(match[3]);
        ASSERT_LT(t, entries.size());
        ASSERT_LT(i, entries[t]);
        ++seen[t][static_cast<std::size_t>(i)];
        auto [it, added] = thread_numbers.emplace(static_cast<int>(t), match[1]);
        EXPECT_EQ(it->second, match[1].str());
        ++read;
    }
    for (std::size_t t = 0; t < entries.size(); ++t) {
        for (int i = 0; i < entries[t]; ++i) {
            ASSERT_EQ(seen[t][static_cast<std::size_t>(i)], 1) << "thread " << t << " entry " << i;
        }
    }
    std::map<std::string, int> distinct;
    for (const auto& [t, number] : thread_numbers) ++distinct[number];
    EXPECT_EQ(distinct.size(), thread_numbers.size());

    ASSERT_TRUE(std::getline(text, line));
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(End Time: [ \d]{10} .{23})"))) << line;
    ASSERT_TRUE(std::getline(text, line));
    EXPECT_EQ(line, std::string(108, '-'));
    ASSERT_TRUE(std::getline(text, line));
    EXPECT_EQ(line, "");
    EXPECT_FALSE(std::getline(text, line)) << "after the footer: " << line;
}

// Eight threads write while the writer thread flushes and, once the buffer is full,
// entries go straight to the file: every entry must be there once, whole.
TEST_F(LoggerThreadsTest, EveryEntryOnceAndWhole) {
    std::string path = home_ / "threads.log";
    ASSERT_TRUE(ZQLogger::Init(path.data(), kModuleTimeThread));
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < kEntriesPerThread; ++i) {
                ZQLogger::Write("thread %d entry %d of the run", t, i);
            }
        });
    }
    for (std::thread& writer : writers) writer.join();
    ZQLogger::Dispose();
    ExpectOneRun(zq_test::ReadFile(path), std::vector<int>(kThreads, kEntriesPerThread));
}

// --- fork ---

// Two threads write without pause, so that a lock of the logger is held most
// of the time: the buffer fills within the second, and every entry after that
// is written to the file under the lock.
class BusyWriters {
public:
    BusyWriters() {
        for (int t = 0; t < kWriters; ++t) {
            threads_.emplace_back([this, t] {
                int i = 0;
                while (!stop_) ZQLogger::Write("thread %d entry %d of the run", t, i++);
                written_[t] = i;
            });
        }
    }
    // Stops the writers; how many entries each wrote.
    std::vector<int> Stop() {
        stop_ = true;
        for (std::thread& thread : threads_) thread.join();
        return std::vector<int>(written_, written_ + kWriters);
    }

private:
    static constexpr int kWriters = 2;
    std::atomic<bool> stop_{false};
    int written_[kWriters] = {};
    std::vector<std::thread> threads_;
};

// Starts a run with busy writers beside it and forks `forks` times at random
// moments, each child running `child(i)`, whose result is its exit status;
// `check(i)` then looks at what a child that succeeded left. No child may hang
// or fail, and the parent's file stays one run: no child adds to it or ends it.
void ForkBesideBusyWriters(const std::string& parent_log, int forks,
                           const std::function<int(int)>& child,
                           const std::function<void(int)>& check) {
    std::string path = parent_log;
    ASSERT_TRUE(ZQLogger::Init(path.data(), kModuleTimeThread));
    BusyWriters writers;
    std::mt19937 random(20241229);
    std::uniform_int_distribution<int> pause_us(0, 20000);
    int hung = 0;
    int failed = 0;
    // The first child that hangs or fails ends the forking.
    for (int i = 0; i < forks && hung + failed == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
        const ChildEnd end = RunInChild([&child, i] { return child(i); });
        hung += end == ChildEnd::kHung;
        failed += end == ChildEnd::kFailed;
        if (end == ChildEnd::kSucceeded) check(i);
    }
    const std::vector<int> written = writers.Stop();
    ZQLogger::Dispose();
    EXPECT_EQ(hung, 0);
    EXPECT_EQ(failed, 0);
    ExpectOneRun(zq_test::ReadFile(path), written);
}

// In the child the logger is stopped: Write and Dispose do nothing.
TEST_F(LoggerThreadsTest, ForkedChildrenNeitherHangNorTouchTheParentsRun) {
    auto child = [](int i) {
        ZQLogger::Write("child %d", i);
        ZQLogger::Dispose();
        ZQLogger::Write("child %d after dispose", i);
        return 0;
    };
    ForkBesideBusyWriters(home_ / "parent.log", 100, child, [](int) {});
}

// A child may start a run of its own.
TEST_F(LoggerThreadsTest, AForkedChildMayStartARunOfItsOwn) {
    if (kThreadSanitizer) {
        GTEST_SKIP() << "ThreadSanitizer does not support starting a thread (the child's "
                        "writer thread) in the child of a multi-threaded fork";
    }
    auto child_log = [this](int i) { return home_ / ("child_" + std::to_string(i) + ".log"); };
    auto child = [&child_log](int i) {
        ZQLogger::Write("thread 0 entry 0 of the run");  // not started here: nothing
        std::string path = child_log(i);
        if (!ZQLogger::Init(path.data(), kModuleTimeThread)) return 1;
        ZQLogger::Write("thread 0 entry 0 of the run");
        ZQLogger::Dispose();
        return 0;
    };
    auto check = [&child_log](int i) {
        SCOPED_TRACE(child_log(i));
        ExpectOneRun(zq_test::ReadFile(child_log(i)), {1});
    };
    ForkBesideBusyWriters(home_ / "parent.log", 20, child, check);
}

}  // namespace
