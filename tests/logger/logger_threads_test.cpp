/*
 * Drives ZQLogger from several threads at once and then reads the log file back as text. The order
 * is Init, concurrent Write calls, join and Dispose, and only then is the file parsed. The parser
 * expects a header ended by a blank line, two lines for each entry (time stamp, then text), a
 * blank line and a footer.
 */
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/zq_base/logger/logger.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using libzq::core::ZQLogger;

// The entry pattern below takes one digit for the thread, so more than ten threads would need a
// wider pattern.
constexpr int kThreads = 8;
constexpr int kEntriesPerThread = 20000;

// Eight threads write while the writer thread flushes and, once the buffer is full,
// entries go straight to the file: every entry must be there once, whole.
TEST(LoggerThreadsTest, EveryEntryOnceAndWhole) {
    zq_test::TempDir home;
    zq_test::ScopedEnv env_home("HOME", home.str());
    zq_test::ScopedEnv env_data("XDG_DATA_HOME", std::nullopt);
    std::string path = home / "threads.log";
    ASSERT_TRUE(ZQLogger::Init(path.data(), 0x0D));
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < kEntriesPerThread; ++i) {
                ZQLogger::Write("thread %d entry %d of the run", t, i);
            }
        });
    }
    // Joining first means that every Write has returned before Dispose runs, so the checks can
    // demand all 160000 entries.
    for (std::thread& writer : writers) writer.join();
    ZQLogger::Dispose();

    std::istringstream text(zq_test::ReadFile(path));
    std::string line;
    while (std::getline(text, line) && !line.empty()) {
    }  // the header
    const std::regex stamp(R"( \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})");
    const std::regex entry(R"(zq_logger_tests<(\d+)>:: thread (\d) entry (\d+) of the run)");
    // One counter per thread and entry: a lost entry leaves 0 and a doubled one gives 2, which a
    // bare total could hide if both happened.
    std::vector<std::vector<int>> seen(kThreads, std::vector<int>(kEntriesPerThread, 0));
    std::map<int, std::string> thread_numbers;
    int entries = 0;
    while (std::getline(text, line) && !line.empty()) {
        ASSERT_TRUE(std::regex_match(line, stamp)) << "entry " << entries << ": " << line;
        ASSERT_TRUE(std::getline(text, line));
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, entry)) << "entry " << entries << ": " << line;
        const int t = std::stoi(match[2]);
        const int i = std::stoi(match[3]);
        ASSERT_LT(i, kEntriesPerThread);
        ++seen[t][i];
        // One number per thread, all different.
        auto [it, added] = thread_numbers.emplace(t, match[1]);
        // emplace keeps the number from the thread's first entry, so later entries are compared
        // with that one.
        EXPECT_EQ(it->second, match[1].str());
        ++entries;
    }
    EXPECT_EQ(entries, kThreads * kEntriesPerThread);
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kEntriesPerThread; ++i) {
            ASSERT_EQ(seen[t][i], 1) << "thread " << t << " entry " << i;
        }
    }
    std::map<std::string, int> distinct;
    for (const auto& [t, number] : thread_numbers) ++distinct[number];
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads));
    // The footer follows the last entry.
    EXPECT_TRUE(std::getline(text, line) && line.rfind("End Time: ", 0) == 0) << line;
}

}  // namespace
