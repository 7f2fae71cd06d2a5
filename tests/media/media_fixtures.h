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

inline const std::string kFfmpeg = "ffmpeg -nostdin -y -hide_banner -loglevel error ";

// A temporary folder of files made by ffmpeg commands.
class FixtureFolder {
public:
    // Only joins the names and does not ask whether the file exists, so it also serves for a path
    // that is meant to be missing.
    std::string Path(const std::string& name) const { return dir_ / name; }
    bool made() const { return made_; }

protected:
    // Runs the commands in the folder in parallel; true when each made its
    // output, the last word of the command.
    bool Run(const std::vector<std::string>& commands) const {
        std::string script = "cd '" + dir_.str() + "' && { ";
        for (const std::string& command : commands) script += command + " & ";
        script += "wait; }";
        if (std::system(script.c_str()) != 0) return false;
        for (const std::string& command : commands) {
            const std::string output = command.substr(command.rfind(' ') + 1);
            // With an error_code, file_size does not throw but returns the largest value for a
            // missing file, so the error has to be tested besides the size of 0.
            std::error_code error;
            if (std::filesystem::file_size(Path(output), error) == 0 || error) return false;
        }
        return true;
    }

    // Initialised before the constructor body calls Make, so the folder is there when the first
    // command changes into it.
    TempDir dir_;
    bool made_ = false;
};

class MediaFixtures : public FixtureFolder {
public:
    // A local static is built once even when threads call at the same time, and its destruction at
    // exit takes dir_ with it.
    static const MediaFixtures& Get() {
        static const MediaFixtures fixtures;
        return fixtures;
    }

private:
    MediaFixtures() { made_ = Make(); }

    bool Make() const {
        const std::string& ffmpeg = kFfmpeg;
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
            ffmpeg + video + "-c:v flv flv1.flv",
            ffmpeg + video + "-c:v libtheora theora.ogv",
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
            // ASCII stand-ins for 8-bit text, put in by the tests.
            ffmpeg + tone +
                "-c:a pcm_s16le -metadata 'title=Cafe Groxe' -metadata artist=Bjork "
                "-metadata album=Senor info.wav",
            ffmpeg + tone + "-c:a flac -metadata 'title=Björk Größe' utf8_title.flac",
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
};

// Clips in which every frame differs, each with ffmpeg's own decoded frames
// beside it (NAME.rgb: RGB24, 128x96, in the order shown), to tell which frame
// an image is.
class KeyFrameFixtures : public FixtureFolder {
public:
    static const KeyFrameFixtures& Get() {
        static const KeyFrameFixtures fixtures;
        return fixtures;
    }

    static constexpr int kWidth = 128;
    static constexpr int kHeight = 96;

private:
    KeyFrameFixtures() { made_ = Make(); }

    bool Make() const {
        const std::string& ffmpeg = kFfmpeg;
        // Ten seconds at 25 frames a second, the pattern scrolling, a key frame every
        // two seconds: a quarter of the duration lies after the key frame at 2 s, frame 50.
        const std::string scrolling =
            "-f lavfi -i testsrc=size=128x96:rate=25:duration=10,scroll=h=0.013 ";
        const std::string h264 = "-c:v libx264 -g 50 -keyint_min 50 -sc_threshold 0 ";
        const std::string hevc =
            "-c:v libx265 -x265-params log-level=none:keyint=50:min-keyint=50:scenecut=0 ";
        const std::string mpeg4 = "-c:v mpeg4 -g 50 -sc_threshold 1000000000 ";
        const std::string mpeg2 = "-c:v mpeg2video -g 50 -sc_threshold 1000000000 ";
        std::vector<std::string> clips = {
            ffmpeg + scrolling + h264 + "gop_h264.mp4",
            ffmpeg + scrolling + mpeg4 + "gop_mpeg4.avi",
            ffmpeg + scrolling + hevc + "gop_hevc.mkv",
            // Raw streams and live Matroska tell no duration.
            ffmpeg + scrolling + h264 + "-f h264 raw.h264",
            ffmpeg + scrolling + hevc + "-f hevc raw.hevc",
            ffmpeg + scrolling + mpeg4 + "-f m4v raw.m4v",
            ffmpeg + scrolling + mpeg2 + "-f mpeg2video raw.m2v",
            ffmpeg + scrolling + mpeg4 + "-live 1 live_mpeg4.mkv",
            ffmpeg + scrolling + h264 + "-live 1 live_h264.mkv",
            // 3.6 seconds with one key frame, the first.
            ffmpeg +
                "-f lavfi -i testsrc=size=128x96:rate=25:duration=3.6,scroll=h=0.013 "
                "-c:v mpeg4 -g 1000 one_key.mkv",
        };
        for (const char* name : {"h264", "hevc", "mpeg4", "mpeg2"}) {
            const std::string codec = name == std::string("h264")    ? h264
                                      : name == std::string("hevc")  ? hevc
                                      : name == std::string("mpeg4") ? mpeg4
                                                                     : mpeg2;
            clips.push_back(ffmpeg + scrolling + codec + "-f mpegts gop_" + name + ".ts");
            clips.push_back(ffmpeg + scrolling + codec + "-f mpeg gop_" + name + ".mpg");
        }
        if (!Run(clips)) return false;
        WriteFile(Path("one_key_no_cues.mkv"), WithoutCues(ReadFile(Path("one_key.mkv"))));

        std::vector<std::string> frames;
        for (const std::string& clip : Clips()) {
            frames.push_back(ffmpeg + "-i " + clip +
                             " -f rawvideo -pix_fmt rgb24 -fps_mode passthrough " + clip + ".rgb");
        }
        return Run(frames);
    }

    std::vector<std::string> Clips() const {
        std::vector<std::string> clips;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            clips.push_back(entry.path().filename());
        }
        return clips;
    }

    // A Matroska file whose Cues element is renamed to an identifier no reader
    // knows, so that readers skip it: the file keeps its duration, not its index.
    static std::string WithoutCues(std::string file) {
        const std::string cues("\x1C\x53\xBB\x6B", 4);
        for (std::size_t at = file.find(cues); at != std::string::npos; at = file.find(cues, at)) {
            file[at + 3] = '\x6C';
        }
        return file;
    }
};

}  // namespace zq_test
#endif  // ZQ_TESTS_MEDIA_MEDIA_FIXTURES_H
