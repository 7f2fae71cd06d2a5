#ifndef ZQ_TESTS_MEDIA_MEDIA_FIXTURES_H
#define ZQ_TESTS_MEDIA_MEDIA_FIXTURES_H

// Small media files made by the ffmpeg command line, once per test program,
// in a temporary folder removed at exit.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "support/programs.h"
#include "support/temp_dir.h"

namespace zq_test {

class MediaFixtures {
public:
    static const MediaFixtures& Get() {
        static const MediaFixtures fixtures;
        return fixtures;
    }

    std::string Path(const std::string& name) const { return dir_ / name; }
    bool made() const { return made_; }

private:
    MediaFixtures() { made_ = Make(); }

    bool Make() const {
        const std::string ffmpeg = "ffmpeg -nostdin -y -hide_banner -loglevel error ";
        // testsrc shows a moving pattern and a seconds counter; MPEG-1/2 want a standard rate.
        const std::string video = "-f lavfi -i testsrc=size=128x96:rate=10:duration=2 ";
        const std::string video25 = "-f lavfi -i testsrc=size=128x96:rate=25:duration=2 ";
        const std::string tone = "-f lavfi -i sine=frequency=440:duration=2 ";
        const std::string x265 = "-c:v libx265 -x265-params log-level=none ";
        const std::string with_cover =
            "-i cover.jpg -map 0 -map 1 -c:v copy -disposition:v attached_pic ";
        const std::string tags =
            "-metadata title=Song -metadata artist=Singer -metadata album=Record ";
        // Files the others are made from come first; everything else in parallel.
        std::vector<std::string> first = {
            ffmpeg + video + "-c:v libx264 h264.mp4",
            ffmpeg + "-f lavfi -i color=c=red:s=32x24 -frames:v 1 cover.jpg",
        };
        std::vector<std::string> rest = {
            // One keyframe only, in a container without an index.
            ffmpeg + video + "-c:v libx264 -f mpegts h264.ts",
            ffmpeg + video + x265 + "-tag:v hvc1 hevc_hvc1.mp4",
            ffmpeg + video + x265 + "-tag:v hev1 hevc_hev1.mp4",
            ffmpeg + video + "-c:v mpeg4 mpeg4.mp4",
            ffmpeg + video25 + "-c:v mpeg1video -f mpeg mpeg1.mpg",
            ffmpeg + video25 + "-c:v mpeg2video mpeg2.mov",
            ffmpeg + video25 + "-c:v mpeg2video -f vob mpeg2.mpg",
            ffmpeg + video + "-c:v h263 h263.mov",
            ffmpeg + video + "-c:v svq1 -pix_fmt yuv410p svq1.mov",
            ffmpeg + video + "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 vp9.webm",
            ffmpeg + "-i h264.mp4 -c copy -metadata:s:v:0 rotate=90 rotated.mp4",
            ffmpeg + video + "-c:v libx264 -pix_fmt yuv420p10le h264_10bit.mp4",
            ffmpeg + video + "-c:v libx264 -vf setsar=2 wide_pixels.mp4",
            ffmpeg + tone + "-c:a aac audio_only.m4a",
            ffmpeg + tone +
                "-i cover.jpg -map 0 -map 1 -c:a libmp3lame -c:v copy "
                "-disposition:v attached_pic -id3v2_version 3 cover.mp3",
            ffmpeg + tone + with_cover + "-c:a libmp3lame -id3v2_version 3 " + tags +
                "tags_v23.mp3",
            ffmpeg + tone + with_cover + "-c:a libmp3lame -id3v2_version 4 " + tags +
                "tags_v24.mp3",
            ffmpeg + tone + "-map_metadata -1 -c:a libmp3lame -id3v2_version 0 notag.mp3",
            ffmpeg + tone + with_cover + "-c:a aac " + tags + "tags.m4a",
            ffmpeg + tone + with_cover + "-c:a flac " + tags + "tags.flac",
            ffmpeg + tone + "-c:a libvorbis " + tags + "tags.ogg",
            ffmpeg + "-f lavfi -i sine=frequency=440:duration=1.75 -c:a pcm_s16le " + tags +
                "tags.wav",
            ffmpeg + tone +
                "-c:a libmp3lame -id3v2_version 3 -metadata title=NULL "
                "-metadata artist=NULL -metadata album=NULL null_tags.mp3",
        };
        if (!Run(first) || !Run(rest)) return false;

        WriteFile(Path("empty.mp4"), "");
        // The index of an MP4 written in one pass is at its end: cut it off.
        const std::string whole = ReadFile(Path("h264.mp4"));
        WriteFile(Path("truncated.mp4"), whole.substr(0, whole.size() / 2));
        std::mt19937 generator(20240601);
        std::string noise(64 * 1024, '\0');
        for (char& byte : noise) byte = static_cast<char>(generator() & 0xff);
        WriteFile(Path("random.mp4"), noise);
        WriteFile(Path("song.mp3"), "This is a text file, not a song.\n");
        return true;
    }

    bool Run(const std::vector<std::string>& commands) const {
        std::string script = "cd '" + dir_.str() + "' && { ";
        for (const std::string& command : commands) script += command + " & ";
        script += "wait; }";
        if (std::system(script.c_str()) != 0) return false;
        for (const std::string& command : commands) {
            const std::string output = command.substr(command.rfind(' ') + 1);
            std::error_code error;
            if (std::filesystem::file_size(Path(output), error) == 0 || error) return false;
        }
        return true;
    }

    TempDir dir_;
    bool made_ = false;
};

}  // namespace zq_test

#endif  // ZQ_TESTS_MEDIA_MEDIA_FIXTURES_H
