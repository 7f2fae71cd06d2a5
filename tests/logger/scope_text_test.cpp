/*
 * Compares the enter and leave texts of a scope with exact strings, covering the split of
 * milliseconds into larger units and the cut at the end of a kTextSize buffer.
 */
#include "core/zq_base/logger/scope_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

namespace scope_text = libzq::core::scope_text;

std::string Left(const char* name, std::uint64_t elapsed_ms) {
    char out[scope_text::kTextSize];
    scope_text::FormatLeft(name, elapsed_ms, out);
    return out;
}

// Larger units appear only once they are reached, and minutes are not carried into hours: 3723456
// ms is 62 * 60000 + 3 * 1000 + 456.
TEST(ScopeTextTest, ElapsedTimeForms) {
    struct Case {
        std::uint64_t elapsed_ms;
        const char* expected;
    } cases[] = {
        {0, " ::<< f out and tick 0 ms. >>"},
        {999, " ::<< f out and tick 999 ms. >>"},
        {1000, " ::<< f out and tick 1 s 0 ms. >>"},
        {59999, " ::<< f out and tick 59 s 999 ms. >>"},
        {60000, " ::<< f out and tick 1 min 0 s 0 ms. >>"},
        {3723456, " ::<< f out and tick 62 min 3 s 456 ms. >>"},
        // Beyond 2^31 ms (about 24.8 days) the split stays right.
        {UINT64_C(2147483648), " ::<< f out and tick 35791 min 23 s 648 ms. >>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsed_ms);
        EXPECT_EQ(Left("f", c.elapsed_ms), c.expected);
    }
}

TEST(ScopeTextTest, TextsAreCutTo259Bytes) {
    char name[scope_text::kTextSize];
    const std::string long_name(300, 'n');
    scope_text::CopyCut(name, long_name.c_str());
    EXPECT_EQ(std::string(name), std::string(259, 'n'));
    scope_text::CopyCut(name, nullptr);
    EXPECT_EQ(std::string(name), "");

    char entered[scope_text::kTextSize];
    // The lead takes 6 bytes and the ending 7, so a name of 246 fills the 259 exactly and one of
    // 247 loses the last bracket.
    scope_text::FormatEntered(std::string(246, 'n').c_str(), entered);
    EXPECT_EQ(std::string(entered), " ::<< " + std::string(246, 'n') + " in. >>");
    scope_text::FormatEntered(std::string(247, 'n').c_str(), entered);
    EXPECT_EQ(std::string(entered), " ::<< " + std::string(247, 'n') + " in. >");
    // After the 6 bytes of the lead only 253 of the name fit, and the elapsed time falls away
    // whole.
    EXPECT_EQ(Left(std::string(259, 'n').c_str(), 5), " ::<< " + std::string(253, 'n'));
}

}  // namespace
