/*
 * Checks what ZQMedia::auido_media_info and ZQMedia::getArtwork read from audio files: texts,
 * duration, cover and the messages they leave. The inputs are fixtures shared through
 * MediaFixtures, sample files, and files put together here byte by byte. For the last kind,
 * Encoded turns UTF-8 into the wanted character set, Id3v23Frame and Id3v23Tag or Id3v1Tag wrap
 * the bytes, and the result is joined to an untagged fixture and written to a temporary folder.
 * AudioInfo then makes the call and returns the filled tag with the captured stderr lines, which
 * the Expect helpers and Logged compare with the expected values.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/zq_base/logger/logger.h"
#include "core/zq_base/media/media.h"
#include "media_fixtures.h"
#include "media_test_support.h"
#include "support/scoped_env.h"

namespace {

namespace fs = std::filesystem;
using libzq::core::MediaTag;
using libzq::core::ZQMedia;
using zq_test::MediaFixtures;
using zq_test::TagPtr;

// Messages expected together when a file has no ID3 tag to offer. The first also serves alone as
// the sign that probing began, so a file that fails to open must not show it.
const char* const kId3ProbeLines[] = {
    "AudioFileGetPropertyInfo failed",
    "AudioFileGetProperty failed for ID3 tag",
    "AudioFormatGetProperty failed for ID3 tag size",
};

// Owns the tag through TagPtr, so references to the tag and the pointers in it hold only while
// this object lives. The tests therefore keep the result in a local variable before looking at its
// fields.
struct AudioResult {
    TagPtr tag;
    std::vector<std::string> log;
};

AudioResult AudioInfo(const std::string& path) {
    AudioResult result{zq_test::NewTag(), {}};
    // The call takes a plain char pointer, so the path is copied into a writable buffer that ends
    // in NUL.
    std::vector<char> text(path.begin(), path.end());
    text.push_back('\0');
    // Capturing starts just before the call and finishes right after it, so the log holds the
    // output of this one call.
    zq_test::StderrCapture capture;
    // The result is 0 even for a file that does not open. Such a failure shows in the log and in
    // the empty fields, not in the return value.
    EXPECT_EQ(ZQMedia::auido_media_info(result.tag.get(), text.data()), 0);
    result.log = capture.Finish();
    return result;
}

// Compares whole lines, not parts of them. The checks that a line is absent depend on the exact
// wording, which other tests pin down by requiring the same line to be present.
bool Logged(const std::vector<std::string>& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
}

// Keeps a missing text apart from an empty one: nullptr asks for a null field, while "" asks for a
// string of length zero.
void ExpectText(const char* field, const char* expected) {
    if (expected == nullptr) {
        EXPECT_EQ(field, nullptr);
    } else {
        // Ends this helper before the comparison reads a null pointer; the calling test carries
        // on.
        ASSERT_NE(field, nullptr);
        EXPECT_STREQ(field, expected);
    }
}

// Gives the picture as a string whose length comes from artwork_len, since image data may hold
// zero bytes. No artwork gives an empty string, so callers need another check to tell it from an
// empty picture.
std::string Artwork(const MediaTag& tag) {
    if (tag.artwork == nullptr) return std::string();
    // The buffer must have one byte more than artwork_len counts, and that byte is zero.
    EXPECT_EQ(tag.artwork[tag.artwork_len], '\0');
    return std::string(tag.artwork, static_cast<std::size_t>(tag.artwork_len));
}

// Fields that must be zero or null after a call, whether the file opened or not.
void ExpectUntouchedFields(const MediaTag& tag) {
    EXPECT_EQ(tag.media_subtype, 0);
    EXPECT_EQ(tag.reserved, 0u);
    EXPECT_EQ(tag.reserved_ptr1, nullptr);
    EXPECT_EQ(tag.reserved_ptr2, nullptr);
    EXPECT_EQ(tag.reserved_ptr3, nullptr);
    EXPECT_EQ(tag.reserved_ptr4, nullptr);
}

// A failure to make the fixtures is recorded as a test failure, but the reference is returned all
// the same. Tests that first skip without ffmpeg do not report a missing program as a failure
// here.
const MediaFixtures& Files() {
    const MediaFixtures& files = MediaFixtures::Get();
    EXPECT_TRUE(files.made()) << "the ffmpeg command line could not make the fixtures";
    return files;
}

TEST(AudioInfoTest, TaggedFilesGiveTheirTextsDurationAndCover) {
    ZQ_SKIP_WITHOUT_PROGRAM("ffmpeg");
    const MediaFixtures& files = Files();
    const std::string cover = zq_test::ReadFile(files.Path("cover.jpg"));
    // Artwork gives an empty string when there is no picture, so an empty cover would let the
    // comparison below pass without one.
    ASSERT_FALSE(cover.empty());
    // A null text means the field must be null. Durations are in milliseconds but come out in
    // whole seconds.
    const struct {
        const char* file;
        const char* title;
        const char* artist;
        const char* album;
        std::uint64_t duration_ms;
        bool has_cover;
    } cases[] = {
        {"tags_v23.mp3", "Song", "Singer", "Record", 2000, true},
        {"tags_v24.mp3", "Song", "Singer", "Record", 2000, true},
        {"tags.flac", "Song", "Singer", "Record", 2000, true},
        // The cover of an MP4 lies in the iTunes key space: no artwork.
        {"tags.m4a", "Song", "Singer", "Record", 2000, false},
        {"tags.ogg", "Song", "Singer", "Record", 2000, false},
        // 1.75 seconds count as one.
        {"tags.wav", "Song", "Singer", "Record", 1000, false},
        // Without tags the title is the file name without its extension.
        {"notag.mp3", "notag", nullptr, nullptr, 2000, false},
        // "NULL" counts as missing.
        {"null_tags.mp3", "null_tags", nullptr, nullptr, 2000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        AudioResult result = AudioInfo(files.Path(c.file));
        const MediaTag& tag = *result.tag;
        ExpectText(tag.title, c.title);
        ExpectText(tag.artist, c.artist);
        ExpectText(tag.album, c.album);
        EXPECT_EQ(tag.duration_ms, c.duration_ms);
        if (c.has_cover) {
            EXPECT_EQ(Artwork(tag), cover);
            EXPECT_EQ(tag.artwork_len, static_cast<int>(cover.size()));
        } else {
            EXPECT_EQ(tag.artwork, nullptr);
            EXPECT_EQ(tag.artwork_len, 0);
        }
        // Shows that the values come from an opened file, not from the title fallback for files
        // that fail to open.
        EXPECT_FALSE(Logged(result.log, "AudioFileOpenURL failed"));
        ExpectUntouchedFields(tag);
    }
    // The MP4 does carry a cover; only its key space keeps it out.
    EXPECT_NE(zq_test::ReadFile(files.Path("tags.m4a")).find("covr"), std::string::npos);
}

TEST(AudioInfoTest, FailedId3ProbesOnlyReachTheSystemLog) {
    ZQ_SKIP_WITHOUT_PROGRAM("ffmpeg");
    const MediaFixtures& files = Files();
    AudioResult untagged = AudioInfo(files.Path("notag.mp3"));
    for (const char* line : kId3ProbeLines) EXPECT_TRUE(Logged(untagged.log, line)) << line;
    // No bytes at all is too short a specifier for the size query.
    EXPECT_TRUE(Logged(untagged.log, "err: audio format bad specifier size error"));
    // The failed probes are not fatal: the duration is still read afterwards.
    EXPECT_EQ(untagged.tag->duration_ms, 2000u);

    AudioResult flac = AudioInfo(files.Path("tags.flac"));
    // A FLAC file fails the same ID3 probes although it has tags; its title is still found.
    for (const char* line : kId3ProbeLines) EXPECT_TRUE(Logged(flac.log, line)) << line;
    ExpectText(flac.tag->title, "Song");

    // The opposite case: with an ID3v2 tag present, none of the probe messages may appear.
    AudioResult tagged = AudioInfo(files.Path("tags_v24.mp3"));
    for (const char* line : kId3ProbeLines) EXPECT_FALSE(Logged(tagged.log, line)) << line;
    EXPECT_FALSE(Logged(tagged.log, "err: some other audio format error"));
}

TEST(AudioInfoTest, FilesThatDoNotOpenAsAudioKeepOnlyATitle) {
    ZQ_SKIP_WITHOUT_PROGRAM("ffmpeg");
    const MediaFixtures& files = Files();
    // The title is the file name less its last four characters: "x.flac" has six and leaves "x.",
    // "abcd" leaves an empty string, and "abc" is too short, so the title stays null.
    const struct {
        std::string path;
        const char* title;
    } cases[] = {
        {"/Music/song.mp3", "song"},
        // Four characters go whatever the extension.
        {"/Music/x.flac", "x."},
        {"/Music/abc", nullptr},
        {"/Music/abcd", ""},
        {"/Musik/Lied \xC3\xBC.mp3", "Lied \xC3\xBC"},
        {files.Path("h264.mp4"), "h264"},
        {files.Path("song.mp3"), "song"},
        {files.Path("empty.mp4"), "empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        AudioResult result = AudioInfo(c.path);
        const MediaTag& tag = *result.tag;
        ExpectText(tag.title, c.title);
        EXPECT_EQ(tag.artist, nullptr);
        EXPECT_EQ(tag.album, nullptr);
        EXPECT_EQ(tag.duration_ms, 0u);
        EXPECT_EQ(tag.artwork, nullptr);
        EXPECT_EQ(tag.artwork_len, 0);
        ExpectUntouchedFields(tag);
        EXPECT_TRUE(Logged(result.log, "AudioFileOpenURL failed"));
        // A failed open must end the work before the ID3 probe starts.
        EXPECT_FALSE(Logged(result.log, kId3ProbeLines[0]));
    }
}

TEST(AudioInfoTest, RingtonePathsTakeTheShortenedFileName) {
    ZQ_SKIP_WITHOUT_PROGRAM("ffmpeg");
    const MediaFixtures& files = Files();
    zq_test::TempDir dir;
    fs::create_directories(dir.path() / "Tones");
    // The folder name holds ".m4r" while the file in it is an MP3, so the match is made on the
    // whole path and not on the extension alone.
    fs::create_directories(dir.path() / "Backup.m4r.d");
    fs::copy_file(files.Path("tags.m4a"), dir / "Tones/bell.m4r");
    fs::copy_file(files.Path("tags_v23.mp3"), dir / "Backup.m4r.d/song.mp3");
    // The upper-case extension must be recognised too.
    fs::copy_file(files.Path("tags.m4a"), dir / "Tones/BELL.M4R");
    // The copied files carry the title "Song". Getting "bell", "song" or "BELL" instead shows that
    // the file name wins over the tag; for song.mp3 the difference is just the case of the first
    // letter.
    const struct {
        std::string path;
        const char* title;
    } cases[] = {
        {dir / "Tones/bell.m4r", "bell"},
        {dir / "Backup.m4r.d/song.mp3", "song"},
        {dir / "Tones/BELL.M4R", "BELL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        AudioResult result = AudioInfo(c.path);
        ExpectText(result.tag->title, c.title);
        // The other fields still come from the tags.
        ExpectText(result.tag->artist, "Singer");
        ExpectText(result.tag->album, "Record");
        EXPECT_EQ(result.tag->duration_ms, 2000u);
    }
}

TEST(AudioInfoTest, LeadingTildeIsExpandedForTheFileButNotForTheTitle) {
    ZQ_SKIP_WITHOUT_PROGRAM("ffmpeg");
    const MediaFixtures& files = Files();
    zq_test::TempDir home;
    fs::copy_file(files.Path("notag.mp3"), home / "plain.mp3");
    fs::copy_file(files.Path("tags.flac"), home / "tagged.flac");
    // The tilde stands for HOME, so the variable has to point at the temporary folder before the
    // calls below.
    zq_test::ScopedEnv env("HOME", home.str());

    AudioResult plain = AudioInfo("~/plain.mp3");
    ExpectText(plain.tag->title, "plain");
    EXPECT_EQ(plain.tag->duration_ms, 2000u);

    // A title and a cover from the tags show that the expanded path reached the reader.
    AudioResult tagged = AudioInfo("~/tagged.flac");
    ExpectText(tagged.tag->title, "Song");
    EXPECT_GT(tagged.tag->artwork_len, 0);
}

// An MP3 whose ID3v2.3 tag is written by hand: ffmpeg never writes Latin-1
// frames with bytes above 0x7F.
std::string Id3v23Frame(const std::string& id, std::uint8_t encoding, const std::string& text) {
    // The encoding byte belongs to the frame's data and counts in its size: 0 declares Latin-1, 1
    // declares UTF-16 with a byte-order mark.
    const std::string data = std::string(1, static_cast<char>(encoding)) + text;
    std::string frame = id;
    // In ID3v2.3 a frame's size is a plain big-endian number of four bytes. Eight bytes of text
    // and the encoding byte give 00 00 00 09.
    for (int shift = 24; shift >= 0; shift -= 8) {
        frame += static_cast<char>((data.size() >> shift) & 0xff);
    }
    // Two flag bytes, with no flag set.
    frame += std::string(2, '\0');
    return frame + data;
}

// Puts the ten-byte ID3v2.3 header before the frames: the marker, version 3, revision 0, no flags
// and the size.
std::string Id3v23Tag(const std::string& frames) {
    std::string tag = "ID3";
    tag += '\x03';
    tag += '\0';
    tag += '\0';
    const std::size_t size = frames.size();
    // Unlike a frame's size, the tag's size uses just seven bits of each byte, and it leaves out
    // the header. 257 bytes of frames give 00 00 02 01, that is 2 * 128 + 1.
    for (int shift = 21; shift >= 0; shift -= 7) tag += static_cast<char>((size >> shift) & 0x7f);
    return tag + frames;
}

TEST(AudioInfoTest, Latin1FramesHoldingGb18030TextComeOutRight) {
    ZQ_SKIP_WITHOUT_PROGRAM("ffmpeg");
    const MediaFixtures& files = Files();
    const std::string audio = zq_test::ReadFile(files.Path("notag.mp3"));
    // "中文歌曲" and "歌手" in GBK; "Café" in Latin-1, which is no GB18030.
    const std::string title_gbk = "\xD6\xD0\xCE\xC4\xB8\xE8\xC7\xFA";
    const std::string artist_gbk = "\xB8\xE8\xCA\xD6";
    // "ÖÐ" in UTF-16 with a byte-order mark: declared so, it stays as it is.
    const std::string album_utf16 = std::string("\xFF\xFE\xD6\x00\xD0\x00", 6);
    zq_test::TempDir dir;
    // The tag goes before the audio of an MP3 that has no tags, so these frames supply the texts.
    zq_test::WriteFile(dir / "chinese.mp3", Id3v23Tag(Id3v23Frame("TIT2", 0, title_gbk) +
                                                      Id3v23Frame("TPE1", 0, artist_gbk) +
                                                      Id3v23Frame("TALB", 1, album_utf16)) +
                                                audio);
    // The E9 ends its text and has no second byte to pair with, so the title cannot be GB18030.
    zq_test::WriteFile(dir / "latin.mp3", Id3v23Tag(Id3v23Frame("TIT2", 0, "Caf\xE9") +
                                                    Id3v23Frame("TPE1", 0, "Plain ASCII")) +
                                              audio);

    AudioResult chinese = AudioInfo(dir / "chinese.mp3");
    ExpectText(chinese.tag->title, "\xE4\xB8\xAD\xE6\x96\x87\xE6\xAD\x8C\xE6\x9B\xB2");
    ExpectText(chinese.tag->artist, "\xE6\xAD\x8C\xE6\x89\x8B");
    // D6 D0 would be a Chinese character in GBK, but the frame declares UTF-16, so the repair must
    // leave it alone.
    ExpectText(chinese.tag->album, "\xC3\x96\xC3\x90");
    EXPECT_EQ(chinese.tag->duration_ms, 2000u);

    AudioResult latin = AudioInfo(dir / "latin.mp3");
    ExpectText(latin.tag->title, "Caf\xC3\xA9");
    ExpectText(latin.tag->artist, "Plain ASCII");
}

// `utf8` in the character set `charset`, as iconv writes it.
std::string Encoded(const std::string& utf8, const char* charset) {
    // iconv_open takes the target character set first and the source second.
    const iconv_t converter = iconv_open(charset, "UTF-8");
    EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1)) << charset;
    std::string in = utf8;
    // Four bytes of room for each input byte are enough for the longest GB18030 character.
    std::string out(utf8.size() * 4 + 4, '\0');
    // iconv moves both cursors and lowers both counts as it works, so it needs variables of its
    // own and a writable copy of the input.
    char* in_cursor = in.data();
    std::size_t in_left = in.size();
    char* out_cursor = out.data();
    std::size_t out_left = out.size();
    // A character that `charset` cannot hold makes iconv return -1, which fails the test at the
    // text concerned.
    EXPECT_NE(iconv(converter, &in_cursor, &in_left, &out_cursor, &out_left),
              static_cast<std::size_t>(-1))
        << utf8;
    iconv_close(converter);
    // What is left over is unused room. "Björk" has 6 bytes in UTF-8, so the buffer has 28;
    // Latin-1 fills 5, 23 are left, and the string is cut to 5.
    out.resize(out.size() - out_left);
    return out;
}

// Serves both as the texts written into a file and as the texts expected back, so a missing frame
// must come out as a null field. The pointers are not owned.
struct TagTexts {
    const char* title;
    const char* artist;
    const char* album;  // nullptr: no such frame
};

// An MP3 whose ID3v2.3 title, artist and album frames declare Latin-1 but
// hold the texts in `charset`.
std::string Mp3WithLatin1Frames(const TagTexts& texts, const char* charset) {
    std::string frames;
    // Pairs each text with its ID3v2.3 frame name: title, artist, album.
    const std::pair<const char*, const char*> fields[] = {
        {"TIT2", texts.title}, {"TPE1", texts.artist}, {"TALB", texts.album}};
    for (const auto& [id, text] : fields) {
        // Encoding 0 declares Latin-1 whatever `charset` is; this mismatch is what the reader has
        // to see through.
        if (text != nullptr) frames += Id3v23Frame(id, 0, Encoded(text, charset));
    }
    return Id3v23Tag(frames) + zq_test::ReadFile(Files().Path("notag.mp3"));
}

void ExpectTexts(const MediaTag& tag, const TagTexts& texts) {
    ExpectText(tag.title, texts.title);
    ExpectText(tag.artist, texts.artist);
    ExpectText(tag.album, texts.album);
}

TEST(AudioInfoTest, Latin1FramesReadAsWrittenWhetherEuropeanOrChinese) {
    const struct {
        const char* charset;  // what the frames declared Latin-1 really hold
        TagTexts texts;
    } cases[] = {
        // European names stay as they are, also where their bytes form GBK pairs
        // (ö and ß of "Größe" do, as do "Bj" + ö + "r" and "M" + ö + "t").
        {"ISO-8859-1", {"Françoise", "Hélène Ségara", "Où est la lumière"}},
        {"ISO-8859-1", {"Größe", "Mötley Crüe", "Die Ärzte"}},
        {"ISO-8859-1", {"Größe", "ABBA", nullptr}},
        {"ISO-8859-1", {"Björk Größe", "Björk", nullptr}},
        {"ISO-8859-1", {"Canción", "Señor Niño", "Año nuevo"}},
        {"ISO-8859-1", {"Coração", "São João", "Ação"}},
        {"ISO-8859-1", {"Ágætis byrjun", "Sigur Rós", "Þórður"}},
        {"ISO-8859-1", {"Sjöström", "Kåre Ødegård", "Ærø"}},
        // Pairs of box-drawing characters in GBK, not Chinese text.
        {"ISO-8859-1", {"©®©®", nullptr, nullptr}},
        // Chinese text in GBK or GB18030 comes out as it was meant, one-character
        // names included, beside full-width forms, CJK punctuation and ASCII.
        {"GB18030", {"七里香", "周", "我"}},
        {"GB18030", {"爱", "王菲", nullptr}},
        {"GB18030", {"《青花瓷》", "周杰伦", "２００８！"}},
        {"GB18030", {"Live 演唱会 2004", "邓丽君", "月亮代表我的心"}},
        // A character of four bytes in GB18030.
        {"GB18030", {"𠀀中国", "菲", nullptr}},
    };
    zq_test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.texts.title);
        // Each case overwrites the same file. Its fallback title would be "song", which no case
        // expects, so a tag that was not read cannot pass.
        zq_test::WriteFile(dir / "song.mp3", Mp3WithLatin1Frames(c.texts, c.charset));
        AudioResult result = AudioInfo(dir / "song.mp3");
        ExpectTexts(*result.tag, c.texts);
    }
}

TEST(AudioInfoTest, ATagIsRepairedWholeOrNotAtAll) {
    // One European name among Chinese texts: the frames may be Latin-1 after all,
    // and every frame keeps what Latin-1 makes of it.
    const std::string title = Encoded("中文歌曲", "GB18030");
    zq_test::TempDir dir;
    zq_test::WriteFile(dir / "mixed.mp3",
                       Id3v23Tag(Id3v23Frame("TIT2", 0, title) +
                                 Id3v23Frame("TPE1", 0, Encoded("Björk", "ISO-8859-1"))) +
                           zq_test::ReadFile(Files().Path("notag.mp3")));
    AudioResult result = AudioInfo(dir / "mixed.mp3");
    // The GBK bytes D6 D0 CE C4 B8 E8 C7 FA as Latin-1.
    ExpectText(result.tag->title, "ÖÐÎÄ¸èÇú");
    // The bytes F6 72 of "ör" also form a GBK pair, so the reader cannot decide by whether the
    // bytes decode.
    ExpectText(result.tag->artist, "Björk");
}

TEST(AudioInfoTest, ALeftoverId3TagDoesNotTouchTheVorbisComments) {
    // FFmpeg reads a FLAC file's Vorbis comments and drops the ID3 tag before it;
    // the tag's Latin-1 frames, Chinese as they are, say nothing of those texts.
    zq_test::TempDir dir;
    zq_test::WriteFile(dir / "leftover.flac",
                       Id3v23Tag(Id3v23Frame("TIT2", 0, Encoded("中文歌曲", "GB18030")) +
                                 Id3v23Frame("TPE1", 0, Encoded("王菲", "GB18030"))) +
                           zq_test::ReadFile(Files().Path("utf8_title.flac")));
    AudioResult result = AudioInfo(dir / "leftover.flac");
    ExpectText(result.tag->title, "Björk Größe");
    // The Vorbis comments have no artist, and the one in the leftover tag must not fill the gap.
    ExpectText(result.tag->artist, nullptr);
}

// An ID3v1 tag: fixed fields of 8-bit text, padded with NUL.
std::string Id3v1Tag(const TagTexts& texts, const char* charset) {
    // Resizing pads a short text with NUL and would cut one longer than its field. The longest
    // text used here, seven Chinese characters, takes 14 of 30 bytes.
    auto field = [charset](const char* text, std::size_t size) {
        std::string bytes = text != nullptr ? Encoded(text, charset) : std::string();
        bytes.resize(size, '\0');
        return bytes;
    };
    // The parts add up to the fixed 128 bytes of ID3v1: 3 + 3 * 30 + 4 + 30 + 1. Readers look for
    // the tag at the end of a file, so it has to be appended after the audio.
    return "TAG" + field(texts.title, 30) + field(texts.artist, 30) + field(texts.album, 30) +
           "2001" + std::string(30, '\0') + "\xFF";
}

// `file` with `from` replaced by `to`, of the same length, so that every size
// the file records stays right.
std::string Replaced(std::string file, const std::string& from, const std::string& to) {
    // "Café Größe" has ten bytes in Latin-1, just as "Cafe Groxe" has in ASCII; in UTF-8 it would
    // have thirteen and shift what follows.
    EXPECT_EQ(from.size(), to.size());
    const std::size_t at = file.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // Without the check, replace would throw on a text that was not found; this way the failed
    // expectation is reported.
    if (at != std::string::npos) file.replace(at, from.size(), to);
    return file;
}

// An ID3v1 field has no byte that declares its encoding, so the reader must work out the character
// set from the text itself.
TEST(AudioInfoTest, EightBitTextsOfId3v1AndRiffInfoBecomeUtf8) {
    const MediaFixtures& files = Files();
    const std::string mp3 = zq_test::ReadFile(files.Path("notag.mp3"));
    const TagTexts european = {"Café Größe", "Björk", "Señor"};
    const TagTexts chinese = {"七里香", "周", "月亮代表我的心"};
    // The WAV's INFO chunk, written in ASCII of the same lengths, in Latin-1.
    std::string wav = zq_test::ReadFile(files.Path("info.wav"));
    wav = Replaced(wav, "Cafe Groxe", Encoded(european.title, "ISO-8859-1"));
    wav = Replaced(wav, "Bjork", Encoded(european.artist, "ISO-8859-1"));
    wav = Replaced(wav, "Senor", Encoded(european.album, "ISO-8859-1"));
    const struct {
        const char* name;
        std::string bytes;
        TagTexts texts;
    } cases[] = {
        {"id3v1_latin1.mp3", mp3 + Id3v1Tag(european, "ISO-8859-1"), european},
        {"id3v1_gbk.mp3", mp3 + Id3v1Tag(chinese, "GB18030"), chinese},
        {"info_latin1.wav", wav, european},
    };
    zq_test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zq_test::WriteFile(dir / c.name, c.bytes);
        AudioResult result = AudioInfo(dir / c.name);
        ExpectTexts(*result.tag, c.texts);
    }
}

TEST(AudioInfoTest, PathsThatAreNoRegularFileFailToOpenAtOnce) {
    // The suffix has four characters, just what the title rule drops, so the expected title below
    // is the name without it.
    zq_test::SpecialPaths special(".mp3");
    for (const std::string& path : special.paths()) {
        SCOPED_TRACE(path);
        AudioResult result = AudioInfo(path);
        const std::string name = path.substr(path.rfind('/') + 1);
        ExpectText(result.tag->title, name.substr(0, name.size() - 4).c_str());
        EXPECT_EQ(result.tag->duration_ms, 0u);
        EXPECT_EQ(result.tag->artist, nullptr);
        EXPECT_EQ(result.tag->artwork, nullptr);
        EXPECT_TRUE(Logged(result.log, "AudioFileOpenURL failed"));
    }
}

TEST(AudioInfoTest, APictureOfZeroBytesGivesNoArtwork) {
    ZQ_SKIP_WITHOUT_PROGRAM("ffmpeg");
    const MediaFixtures& files = Files();
    zq_test::TempDir dir;
    // The APIC data is an encoding byte, the MIME type with its NUL, picture type 3 and an empty
    // description, with no image bytes after them. The length 13 is given because the literal
    // holds NUL bytes, at the first of which it would otherwise end.
    zq_test::WriteFile(dir / "empty_cover.mp3",
                       Id3v23Tag(Id3v23Frame("TIT2", 0, "Empty cover") +
                                 Id3v23Frame("APIC", 0, std::string("image/jpeg\0\x03\0", 13))) +
                           zq_test::ReadFile(files.Path("notag.mp3")));
    AudioResult result = AudioInfo(dir / "empty_cover.mp3");
    ExpectText(result.tag->title, "Empty cover");
    EXPECT_EQ(result.tag->artwork, nullptr);
    EXPECT_EQ(result.tag->artwork_len, 0);
}

// The data of the first PICTURE block of a FLAC file.
std::string FlacPicture(const std::string& file) {
    // Reads `count` bytes from `at` as a big-endian number. The cast to unsigned char keeps bytes
    // above 0x7F from turning negative and spoiling the higher bits.
    auto be = [&file](std::size_t at, int count) {
        std::size_t value = 0;
        for (int i = 0; i < count; ++i) {
            value =
                (value << 8) | static_cast<unsigned char>(file[at + static_cast<std::size_t>(i)]);
        }
        return value;
    };
    std::size_t at = 4;  // "fLaC"
    while (at + 4 <= file.size()) {
        // A metadata block starts with four bytes: the top bit of the first marks the last block,
        // its other seven bits give the type, and three bytes give the length without this header.
        const unsigned type = static_cast<unsigned char>(file[at]) & 0x7f;
        const bool last = (static_cast<unsigned char>(file[at]) & 0x80) != 0;
        const std::size_t length = be(at + 1, 3);
        if (type == 6) {
            // Type 6 is PICTURE. Skips the block header and the four-byte picture type, which
            // leaves p at the length of the MIME type.
            std::size_t p = at + 4 + 4;
            // Each text follows its own four-byte length: with "image/png" the length is 9 and p
            // moves on by 13.
            p += 4 + be(p, 4);  // MIME type
            p += 4 + be(p, 4);  // description
            p += 16;            // width, height, depth, colours
            // p now stands at the length of the image data, and the data itself begins four bytes
            // later.
            return file.substr(p + 4, be(p, 4));
        }
        if (last) break;
        at += 4 + length;
    }
    // An empty result means no picture was found; the caller asserts against it before comparing.
    return std::string();
}

std::string Sample(const char* name) { return std::string(ZQ_TEST_SAMPLES_DIR) + "/" + name; }

TEST(AudioInfoTest, RealFiles) {
    {
        SCOPED_TRACE("M4A with two covr images");
        AudioResult result = AudioInfo(Sample("gh-mutagen--has-tags.m4a"));
        ExpectText(result.tag->artist, "Test Artist");
        // The artist comes from the tags but the title is the file name without ".m4a": the
        // fallback works for the title alone.
        ExpectText(result.tag->title, "gh-mutagen--has-tags");
        EXPECT_EQ(result.tag->duration_ms, 3000u);
        EXPECT_EQ(result.tag->artwork, nullptr);
    }
    {
        SCOPED_TRACE("FLAC with a picture");
        const std::string path = Sample("gh-mutagen--silence-44-s.flac");
        AudioResult result = AudioInfo(path);
        ExpectText(result.tag->title, "Silence");
        ExpectText(result.tag->album, "Quod Libet Test Data");
        // The expected picture is taken from the file by FlacPicture, independently of the reader
        // under test.
        const std::string picture = FlacPicture(zq_test::ReadFile(path));
        ASSERT_FALSE(picture.empty());
        EXPECT_EQ(Artwork(*result.tag), picture);
    }
    {
        SCOPED_TRACE("MP3 with ID3v2.3 and ID3v1.1");
        AudioResult result = AudioInfo(Sample("gh-mutagen--silence-44-s.mp3"));
        ExpectText(result.tag->title, "Silence");
        ExpectText(result.tag->artist, "piman");
        ExpectText(result.tag->album, "Quod Libet Test Data");
        EXPECT_EQ(result.tag->duration_ms, 3000u);
    }
    {
        SCOPED_TRACE("ID3v2.2 PIC frame");
        const std::string path = Sample("gh-taglib--itunes10.mp3");
        AudioResult result = AudioInfo(path);
        ExpectText(result.tag->title, "iTunes10MP3");
        ExpectText(result.tag->artist, "Artist");
        const std::string artwork = Artwork(*result.tag);
        // A PNG file opens with an eight-byte signature, in which the letters "PNG" follow one
        // other byte; a real image must be longer than that.
        ASSERT_GT(artwork.size(), 8u);
        EXPECT_EQ(artwork.substr(1, 3), "PNG");
        // The artwork must occur in the file as one unbroken run of bytes, so it was copied
        // unchanged.
        EXPECT_NE(zq_test::ReadFile(path).find(artwork), std::string::npos);
    }
    for (const char* name :
         {"gh-taglib--compressed_id3_frame.mp3", "gh-taglib--ilst-is-last.m4a"}) {
        SCOPED_TRACE(name);
        // Damaged files: no crash, the fields as far as they can be read.
        AudioResult result = AudioInfo(Sample(name));
        ASSERT_NE(result.tag->title, nullptr);
        EXPECT_EQ(result.tag->artwork, nullptr);
    }
    // The damaged M4A still gives the texts that can be read.
    AudioResult cut = AudioInfo(Sample("gh-taglib--ilst-is-last.m4a"));
    ExpectText(cut.tag->title, "Intro");
    ExpectText(cut.tag->artist, "Pearl Jam");
}

TEST(GetArtworkTest, TheFirstArtworkItemDecides) {
    ZQ_SKIP_WITHOUT_PROGRAM("ffmpeg");
    const MediaFixtures& files = Files();
    const std::string cover = zq_test::ReadFile(files.Path("cover.jpg"));
    const struct {
        std::string path;
        int result;
        bool bytes;
    } cases[] = {
        {files.Path("tags_v23.mp3"), 0, true}, {files.Path("tags.flac"), 0, true},
        {files.Path("tags.m4a"), -1, false},   {files.Path("notag.mp3"), -1, false},
        {files.Path("h264.mp4"), -1, false},   {files.Path("missing.mp3"), -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Both outputs start with values the call would not produce, so a failure that leaves them
        // alone can be told from one that clears them.
        char sentinel = 'x';
        char* data = &sentinel;
        int len = 12345;
        EXPECT_EQ(ZQMedia::getArtwork(const_cast<char*>(c.path.c_str()), data, len), c.result);
        if (c.bytes) {
            // Has to stop the test here: if the pointer still led to the local variable, the free
            // below would be undefined behaviour.
            ASSERT_NE(data, &sentinel);
            EXPECT_EQ(std::string(data, static_cast<std::size_t>(len)), cover);
            EXPECT_EQ(data[len], '\0');
            // On success the caller owns the buffer and releases it with free.
            std::free(data);
        } else {
            EXPECT_EQ(data, &sentinel);
            EXPECT_EQ(len, 12345);
        }
    }
    char* data = nullptr;
    int len = 0;
    EXPECT_EQ(ZQMedia::getArtwork(nullptr, data, len), -1);
    EXPECT_EQ(data, nullptr);
}

TEST(AudioInfoTest, AFailedOpenLeavesItsPathInTheProcessLog) {
    zq_test::TempDir home;
    // HOME is moved and XDG_DATA_HOME unset before the logger starts, so that its folder lies
    // inside the temporary one.
    zq_test::ScopedEnv env_home("HOME", home.str());
    zq_test::ScopedEnv env_data("XDG_DATA_HOME", std::nullopt);
    std::string log_path = home / "media.log";
    // The logger must be running before AudioInfo is called, or the path would not be recorded.
    ASSERT_TRUE(libzq::core::ZQLogger::Init(log_path.data(), 0));
    AudioInfo("/Music/song.mp3");
    // A name shorter than four characters is not logged.
    AudioInfo("/Music/abc");
    // Ends the run before the file is read, so that entries still in the buffer have been written.
    libzq::core::ZQLogger::Dispose();
    const std::string log = zq_test::ReadFile(log_path);
    EXPECT_NE(log.find("ZQMedia::auido_media_info media_path = /Music/song.mp3"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("/Music/abc"), std::string::npos) << log;
}

TEST(AudioInfoTest, NullArgumentsAreHarmless) {
    // Without a tag there is nothing to fill, and the result is still 0.
    EXPECT_EQ(ZQMedia::auido_media_info(nullptr, const_cast<char*>("/Music/a.mp3")), 0);
    TagPtr tag = zq_test::NewTag();
    EXPECT_EQ(ZQMedia::auido_media_info(tag.get(), nullptr), 0);
    // A null path leaves the title null, as there is no file name to make one from.
    EXPECT_EQ(tag->title, nullptr);
    EXPECT_EQ(tag->artwork, nullptr);
}

}  // namespace
