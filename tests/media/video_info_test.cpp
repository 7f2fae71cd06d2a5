#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/zq_base/media/media.h"
#include "media_fixtures.h"
#include "media_test_support.h"

namespace {

using libzq::core::MediaTag;
using libzq::core::ZQMedia;
using zq_test::MediaFixtures;
using zq_test::TagPtr;

TagPtr VideoInfo(const std::string& path) {
    TagPtr tag = zq_test::NewTag();
    std::vector<char> text(path.begin(), path.end());
    text.push_back('\0');
    EXPECT_EQ(ZQMedia::video_media_info(tag.get(), text.data()), 0);
    return tag;
}

std::string Stem(const std::string& name) { return name.substr(0, name.rfind('.')); }

// What every video fill leaves alone.
void ExpectUntouchedFields(const MediaTag& tag) {
    EXPECT_EQ(tag.reserved, 0u);
    EXPECT_EQ(tag.reserved_ptr1, nullptr);
    EXPECT_EQ(tag.reserved_ptr2, nullptr);
    EXPECT_EQ(tag.reserved_ptr3, nullptr);
    EXPECT_EQ(tag.reserved_ptr4, nullptr);
    EXPECT_EQ(tag.album, nullptr);
    EXPECT_EQ(tag.artist, nullptr);
}

void ExpectNoArtwork(const MediaTag& tag) {
    EXPECT_EQ(tag.artwork, nullptr);
    EXPECT_EQ(tag.artwork_len, 0);
}

// The artwork is a whole JPEG of the given size, followed by one zero byte.
void ExpectJpegArtwork(const MediaTag& tag, int width, int height) {
    ASSERT_NE(tag.artwork, nullptr);
    ASSERT_GT(tag.artwork_len, 0);
    EXPECT_EQ(tag.artwork[tag.artwork_len], '\0');
    EXPECT_EQ(static_cast<unsigned char>(tag.artwork[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(tag.artwork[1]), 0xD8);
    std::optional<zq_test::JpegSize> size = zq_test::DecodeJpeg(tag.artwork, tag.artwork_len);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->width, width);
    EXPECT_EQ(size->height, height);
}

TEST(VideoInfoTest, TitleIsTheFileNameCutBeforeItsLastDot) {
    const struct {
        const char* path;
        const char* title;
    } cases[] = {
        {"/Movies/holiday.final.mov", "holiday.final"},
        {"/Movies/README", "README"},
        {"/Media.d/clip", "clip"},
        {"/Movies/.mov", ""},
        {"C:\\Videos\\sub/clip.mp4", "sub/clip"},
        {"clip.mp4", "clip"},
        {"/Movies/dir/", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        TagPtr tag = VideoInfo(c.path);
        ASSERT_NE(tag->title, nullptr);
        EXPECT_STREQ(tag->title, c.title);
        EXPECT_EQ(tag->duration_ms, 0u);
        EXPECT_EQ(tag->media_subtype, 0);
        ExpectNoArtwork(*tag);
        ExpectUntouchedFields(*tag);
    }
}

TEST(VideoInfoTest, CodecsOfTheTableGiveTheirCodeAndAFrameImage) {
    ZQ_SKIP_WITHOUT_PROGRAM("ffmpeg");
    const MediaFixtures& files = MediaFixtures::Get();
    ASSERT_TRUE(files.made()) << "the ffmpeg command line could not make the fixtures";
    const struct {
        const char* file;
        const char* code;
        int width;
        int height;
    } cases[] = {
        {"h264.mp4", "avc1", 128, 96},
        {"h264.ts", "avc1", 128, 96},
        {"hevc_hvc1.mp4", "hvc1", 128, 96},
        {"hevc_hev1.mp4", "hvc1", 128, 96},
        {"mpeg4.mp4", "mp4v", 128, 96},
        {"mpeg1.mpg", "mp1v", 128, 96},
        {"mpeg2.mov", "mp2v", 128, 96},
        {"mpeg2.mpg", "mp2v", 128, 96},
        {"h263.mov", "h263", 128, 96},
        {"svq1.mov", "SVQ1", 128, 96},
        // 10-bit samples come out as an 8-bit JPEG.
        {"h264_10bit.mp4", "avc1", 128, 96},
        // Turned by its display matrix: portrait.
        {"rotated.mp4", "avc1", 96, 128},
        // Pixels twice as wide as high are shown twice as wide.
        {"wide_pixels.mp4", "avc1", 256, 96},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TagPtr tag = VideoInfo(files.Path(c.file));
        EXPECT_EQ(tag->duration_ms, 2000u);
        EXPECT_EQ(zq_test::CodeText(tag->media_subtype), c.code);
        EXPECT_STREQ(tag->title, Stem(c.file).c_str());
        ExpectJpegArtwork(*tag, c.width, c.height);
        ExpectUntouchedFields(*tag);
    }
}

TEST(VideoInfoTest, FilesWithoutAFrameImage) {
    ZQ_SKIP_WITHOUT_PROGRAM("ffmpeg");
    const MediaFixtures& files = MediaFixtures::Get();
    ASSERT_TRUE(files.made()) << "the ffmpeg command line could not make the fixtures";
    const struct {
        const char* file;
        std::uint64_t duration_ms;
        const char* code;
    } cases[] = {
        // A codec outside the table keeps its code but gets no image.
        {"vp9.webm", 2000, "vp09"},
        {"audio_only.m4a", 2000, "0"},
        // Cover art is an attached picture, not a video track.
        {"cover.mp3", 2000, "0"},
        // Not readable as media: the title only.
        {"empty.mp4", 0, "0"},
        {"truncated.mp4", 0, "0"},
        {"random.mp4", 0, "0"},
        {"missing.mp4", 0, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TagPtr tag = VideoInfo(files.Path(c.file));
        EXPECT_EQ(tag->duration_ms, c.duration_ms);
        EXPECT_EQ(zq_test::CodeText(tag->media_subtype), c.code);
        ASSERT_NE(tag->title, nullptr);
        EXPECT_STREQ(tag->title, Stem(c.file).c_str());
        ExpectNoArtwork(*tag);
        ExpectUntouchedFields(*tag);
    }
}

TEST(VideoInfoTest, RealClipsGiveTheirCodecDurationAndAFullSizeImage) {
    const struct {
        const char* file;
        const char* code;
    } cases[] = {
        {"gh-mp4ff--hevc.mp4", "hvc1"},  // sample entry hev1
        {"gh-mp4ff--h264.mp4", "avc1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TagPtr tag = VideoInfo(std::string(ZQ_TEST_SAMPLES_DIR) + "/" + c.file);
        EXPECT_EQ(tag->duration_ms, 1000u);
        EXPECT_EQ(zq_test::CodeText(tag->media_subtype), c.code);
        ExpectJpegArtwork(*tag, 1920, 1080);
    }
}

TEST(VideoInfoTest, NullArgumentsAreHarmless) {
    EXPECT_EQ(ZQMedia::video_media_info(nullptr, const_cast<char*>("/Movies/a.mov")), 0);
    TagPtr tag = zq_test::NewTag();
    EXPECT_EQ(ZQMedia::video_media_info(tag.get(), nullptr), 0);
    EXPECT_EQ(tag->title, nullptr);
    EXPECT_EQ(tag->duration_ms, 0u);
    ExpectNoArtwork(*tag);
    ZQMedia::free_media_tag(nullptr);
}

TEST(FreeMediaTagTest, ReleasesEveryPointerFieldAndTheRecord) {
    // Under the address sanitizer a buffer left behind is reported as a leak.
    auto* tag = static_cast<MediaTag*>(std::malloc(sizeof(MediaTag)));
    *tag = MediaTag{};
    ZQMedia::free_media_tag(tag);

    tag = static_cast<MediaTag*>(std::malloc(sizeof(MediaTag)));
    *tag = MediaTag{};
    tag->reserved_ptr1 = std::malloc(1);
    tag->title = static_cast<char*>(std::malloc(2));
    tag->album = static_cast<char*>(std::malloc(3));
    tag->reserved_ptr2 = std::malloc(4);
    tag->artist = static_cast<char*>(std::malloc(5));
    tag->reserved_ptr3 = std::malloc(6);
    tag->reserved_ptr4 = std::malloc(7);
    tag->artwork = static_cast<char*>(std::malloc(8));
    ZQMedia::free_media_tag(tag);
}

}  // namespace
