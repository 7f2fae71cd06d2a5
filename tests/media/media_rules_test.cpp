/*
 * Calls the media_rules helpers directly with literal values, so no media file is opened and the
 * tests share no state. Most expectations sit at the edges of a rule: input that is empty, too
 * short, out of range or nearly a match. A duration given as text takes two steps, LeadingFloat
 * and then WholeSecondsAsMilliseconds, and the last check runs them together.
 */
#include "core/zq_base/media/media_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/zq_base/platform/media_asset.h"

namespace {

using namespace libzq::core::media_rules;

TEST(MediaRulesTest, DurationIsTruncatedToWholeSeconds) {
    // The fraction is dropped before scaling: 1.99 becomes 1 and then 1000, not 1990. Negative,
    // NaN, infinite and huge values must give 0, since converting a float that does not fit an
    // integer type is undefined in C++.
    const struct {
        float seconds;
        std::uint64_t milliseconds;
    } cases[] = {
        {1.99f, 1000},
        {0.5f, 0},
        {0.0f, 0},
        {2.0f, 2000},
        {3599.999f, 3599000},
        {-1.0f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 0},
        {1e30f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(WholeSecondsAsMilliseconds(c.seconds), c.milliseconds);
    }
}

TEST(MediaRulesTest, FileNameStartsAfterTheLastBackslashFirst) {
    // A backslash takes precedence, so the later slash stays in the name; slashes separate only
    // when there is no backslash.
    EXPECT_EQ(FileNameOfPath("C:\\Videos\\sub/clip.mp4"), "sub/clip.mp4");
    EXPECT_EQ(FileNameOfPath("/a/b.c/d"), "d");
    EXPECT_EQ(FileNameOfPath("name"), "name");
    EXPECT_EQ(FileNameOfPath("/a/"), "");
    EXPECT_EQ(CutBeforeLastDot("a.b.c"), "a.b");
    EXPECT_EQ(CutBeforeLastDot(".mov"), "");
    EXPECT_EQ(CutBeforeLastDot("plain"), "plain");
}

TEST(MediaRulesTest, FrameImagesOnlyForTheEightCodecs) {
    using libzq::platform::FourCharCode;
    for (const char* code : {"SVQ1", "SVQ3", "avc1", "h263", "hvc1", "mp1v", "mp2v", "mp4v"}) {
        char text[5] = {code[0], code[1], code[2], code[3], '\0'};
        EXPECT_TRUE(IsFrameImageCodec(FourCharCode(text))) << code;
    }
    // Both hvc1 and hev1 mark HEVC video, yet only hvc1 is accepted.
    EXPECT_FALSE(IsFrameImageCodec(FourCharCode("hev1")));
    EXPECT_FALSE(IsFrameImageCodec(FourCharCode("vp09")));
    EXPECT_FALSE(IsFrameImageCodec(0));
}

}  // namespace

namespace {

using namespace libzq::core::media_rules;

TEST(MediaRulesTest, AudioTitleAndDurationHelpers) {
    EXPECT_EQ(CutLastCharacters("song.mp3", 4), "song");
    EXPECT_EQ(CutLastCharacters("x.flac", 4), "x.");
    EXPECT_EQ(CutLastCharacters("abcd", 4), "");
    EXPECT_EQ(CutLastCharacters("abc", 4), std::nullopt);
    // Characters, not bytes: "歌曲.mp3" keeps its two characters whole.
    EXPECT_EQ(CutLastCharacters("\xE6\xAD\x8C\xE6\x9B\xB2.mp3", 4), "\xE6\xAD\x8C\xE6\x9B\xB2");
    // Five bytes but only three characters, so a count of bytes would wrongly allow the cut.
    EXPECT_EQ(CutLastCharacters("\xE6\xAD\x8C.m", 4), std::nullopt);

    EXPECT_TRUE(ContainsRingtoneExtension("/Tones/bell.m4r"));
    // The match ignores case and may fall anywhere in the path, even in a folder name, but needs
    // the dot.
    EXPECT_TRUE(ContainsRingtoneExtension("/Backup.M4R.d/song.mp3"));
    EXPECT_TRUE(ContainsRingtoneExtension("a.M4r"));
    EXPECT_FALSE(ContainsRingtoneExtension("/Music/song.m4a"));
    EXPECT_FALSE(ContainsRingtoneExtension("m4r"));

    // Leading spaces and trailing text are tolerated; numbers too large or too small for a float
    // give 0.
    const struct {
        const char* text;
        float value;
    } numbers[] = {{"1.75", 1.75f}, {"  2.5 s", 2.5f}, {"+3", 3.0f},   {"abc", 0.0f},
                   {"", 0.0f},      {"1e50", 0.0f},    {"1e-50", 0.0f}};
    for (const auto& n : numbers) EXPECT_FLOAT_EQ(LeadingFloat(n.text), n.value) << n.text;
    EXPECT_EQ(WholeSecondsAsMilliseconds(LeadingFloat("1.75")), 1000u);
}

}  // namespace
