#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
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
    std::optional<zq_test::JpegImage> image = zq_test::DecodeJpeg(tag.artwork, tag.artwork_len);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, width);
    EXPECT_EQ(image->height, height);
}

// Luma of RGB24 pixels: the JPEG's halved chroma blurs colour edges, which
// would hide how far one frame lies from the next.
std::vector<double> Luma(const unsigned char* rgb, std::size_t pixels) {
    std::vector<double> luma(pixels);
    for (std::size_t i = 0; i < pixels; ++i, rgb += 3) {
        luma[i] = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
    }
    return luma;
}

double Psnr(const std::vector<double>& a, const std::vector<double>& b) {
    double squares = 0;
    for (std::size_t i = 0; i < a.size(); ++i) squares += (a[i] - b[i]) * (a[i] - b[i]);
    const double mean = squares / static_cast<double>(a.size());
    return mean == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mean);
}

struct FrameMatch {
    int frame = -1;
    double psnr = 0;
};

// The frame of ffmpeg's decoded `frames` (RGB24, one after the other) that the
// artwork of `tag` is closest to.
FrameMatch ClosestFrame(const MediaTag& tag, const std::string& frames) {
    using zq_test::KeyFrameFixtures;
    FrameMatch best;
    std::optional<zq_test::JpegImage> image = zq_test::DecodeJpeg(tag.artwork, tag.artwork_len);
    if (!image || image->width != KeyFrameFixtures::kWidth ||
        image->height != KeyFrameFixtures::kHeight) {
        return best;
    }
    const std::size_t pixels = static_cast<std::size_t>(image->width) * image->height;
    const std::vector<double> picture = Luma(image->rgb.data(), pixels);
    const auto* bytes = reinterpret_cast<const unsigned char*>(frames.data());
    for (std::size_t at = 0, frame = 0; at + pixels * 3 <= frames.size();
         at += pixels * 3, ++frame) {
        const double psnr = Psnr(picture, Luma(bytes + at, pixels));
        if (psnr > best.psnr) best = {static_cast<int>(frame), psnr};
    }
    return best;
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
        // Sorenson H.263 and Theora have their common codes, though no image.
        {"flv1.flv", 2000, "FLV1"},
        {"theora.ogv", 2000, "theo"},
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

// Well above any other frame of the clip (under 17 dB) and what a decoded
// frame gives at JPEG quality 0.7 (32 dB and more); a grey picture gives 10.
constexpr double kSamePicturePsnr = 28.0;

TEST(VideoInfoTest, TheImageIsTheLastKeyFrameAtOrBeforeAQuarterOfTheDuration) {
    const zq_test::KeyFrameFixtures& files = zq_test::KeyFrameFixtures::Get();
    ASSERT_TRUE(files.made()) << "the ffmpeg command line could not make the fixtures";
    constexpr long long kAnyDuration = -1;
    const struct {
        const char* file;
        const char* code;
        long long duration_ms;
        int frame;
    } cases[] = {
        // Key frames every 2 s, a quarter of the duration at 2.4 to 2.5 s: frame 50.
        // MPEG-TS and MPEG-PS place a time only roughly, by their bytes.
        {"gop_h264.ts", "avc1", 10000, 50},
        {"gop_hevc.ts", "hvc1", 10000, 50},
        {"gop_mpeg4.ts", "mp4v", 10000, 50},
        {"gop_mpeg2.ts", "mp2v", 10000, 50},
        {"gop_h264.mpg", "avc1", kAnyDuration, 50},
        {"gop_hevc.mpg", "hvc1", kAnyDuration, 50},
        {"gop_mpeg4.mpg", "mp4v", kAnyDuration, 50},
        {"gop_mpeg2.mpg", "mp2v", kAnyDuration, 50},
        {"gop_h264.mp4", "avc1", 10000, 50},
        {"gop_mpeg4.avi", "mp4v", 10000, 50},
        {"gop_hevc.mkv", "hvc1", 10000, 50},
        // No duration: the first picture.
        {"raw.h264", "avc1", 0, 0},
        {"raw.hevc", "hvc1", 0, 0},
        {"raw.m4v", "mp4v", 0, 0},
        {"raw.m2v", "mp2v", 0, 0},
        {"live_mpeg4.mkv", "mp4v", 0, 0},
        {"live_h264.mkv", "avc1", 0, 0},
        // One key frame, and no index to find it by.
        {"one_key.mkv", "mp4v", 3000, 0},
        {"one_key_no_cues.mkv", "mp4v", 3000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TagPtr tag = VideoInfo(files.Path(c.file));
        EXPECT_EQ(zq_test::CodeText(tag->media_subtype), c.code);
        if (c.duration_ms != kAnyDuration) {
            EXPECT_EQ(tag->duration_ms, static_cast<std::uint64_t>(c.duration_ms));
        }
        ExpectJpegArtwork(*tag, 128, 96);
        const FrameMatch match =
            ClosestFrame(*tag, zq_test::ReadFile(files.Path(std::string(c.file) + ".rgb")));
        EXPECT_EQ(match.frame, c.frame);
        EXPECT_GE(match.psnr, kSamePicturePsnr);
    }
}

TEST(VideoInfoTest, PathsThatAreNoRegularFileGiveOnlyTheTitleAtOnce) {
    zq_test::SpecialPaths special(".mp4");
    for (const std::string& path : special.paths()) {
        SCOPED_TRACE(path);
        TagPtr tag = VideoInfo(path);
        ASSERT_NE(tag->title, nullptr);
        EXPECT_STREQ(tag->title, Stem(path.substr(path.rfind('/') + 1)).c_str());
        EXPECT_EQ(tag->duration_ms, 0u);
        EXPECT_EQ(tag->media_subtype, 0);
        ExpectNoArtwork(*tag);
    }
}

TEST(VideoInfoTest, APlaylistOfRegularFilesIsStillRead) {
    const MediaFixtures& files = MediaFixtures::Get();
    ASSERT_TRUE(files.made()) << "the ffmpeg command line could not make the fixtures";
    zq_test::TempDir dir;
    std::filesystem::copy_file(files.Path("h264.ts"), dir / "segment.ts");
    zq_test::WriteFile(dir / "playlist.m3u8",
                       "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nsegment.ts\n"
                       "#EXT-X-ENDLIST\n");
    TagPtr tag = VideoInfo(dir / "playlist.m3u8");
    EXPECT_EQ(tag->duration_ms, 2000u);
    EXPECT_EQ(zq_test::CodeText(tag->media_subtype), "avc1");
    ExpectJpegArtwork(*tag, 128, 96);
}

TEST(VideoInfoTest, AColourSpaceOutsideItsEnumerationIsReadAsUnknown) {
    // A damaged MPEG-2 stream found by fuzzing: its sequence display extension
    // gives colour space 65.
    TagPtr tag = VideoInfo(std::string(ZQ_TEST_SAMPLES_DIR) + "/media-colorspace-65.bin");
    EXPECT_STREQ(tag->title, "media-colorspace-65");
    EXPECT_EQ(zq_test::CodeText(tag->media_subtype), "mp2v");
    ASSERT_NE(tag->artwork, nullptr);
    EXPECT_TRUE(zq_test::DecodeJpeg(tag->artwork, tag->artwork_len).has_value());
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

}  // namespace
