/*
 * Pins down the settings side of the downloader: default values, how setters treat out-of-range
 * input, and how a destination path is built from a URL plus a file path or folder. The class is
 * tested directly first, then through the handle functions, whose void pointers are cast back to
 * HttpDownloader so that the same getters show the effect. The last test checks the write callback
 * against real files in a temporary directory. No test here starts a server.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/zq_base/network/download.h"
#include "core/zq_base/network/httpdl.h"
#include "support/temp_dir.h"

namespace {

using libzq::core::HttpDownloader;
using libzq::core::ZQDownloader;

// Shared by several tests: besides checking a new object, it shows that one handle's settings did
// not leak into another and that the control functions left these fields alone. A changed default
// has to be updated here once.
void ExpectInitialValues(HttpDownloader& downloader) {
    EXPECT_EQ(downloader.GetThreadCount(), 32);
    // 10485760 is 10 * 1024 * 1024, so the default part length is 10 MiB.
    EXPECT_EQ(downloader.GetPartialLen(), 10485760);
    EXPECT_FALSE(downloader.IsDownloading());
    EXPECT_TRUE(downloader.IsSupportBreakpointDownlaod());
    // The expected starting size is 1, not 0, so code that reads this value before a download must
    // not take it for an empty count.
    EXPECT_EQ(downloader.GetDownloadedSize(), 1);
    EXPECT_EQ(downloader.GetCurrentUrl(), "");
    EXPECT_EQ(downloader.GetAddtionHttpHeader(), "");
    EXPECT_EQ(downloader.GetDestFilePath(), L"");
    EXPECT_TRUE(downloader.GetDownloadQueue().empty());
    EXPECT_EQ(downloader.GetDownloadTrunkIdx(), 0);
    EXPECT_EQ(downloader.GetPauseEvent(), nullptr);
}

TEST(HttpDownloaderTest, NewObjectHasInitialValues) {
    HttpDownloader downloader;
    ExpectInitialValues(downloader);
}

TEST(HttpDownloaderTest, SettersAndLimits) {
    HttpDownloader downloader;
    struct {
        int set;
        int expected;
    } counts[] = {{1, 1}, {16, 16}, {100, 100}, {101, 100}, {100000, 100}, {0, 1}, {-5, 1}};
    // One object is reused, so each value meets the result of the one before it. Setting 0 right
    // after the 100 left by 100000 must give 1, which shows that low values are raised to the
    // minimum instead of being ignored.
    for (const auto& c : counts) {
        downloader.SetThreadCount(c.set);
        EXPECT_EQ(downloader.GetThreadCount(), c.expected) << "SetThreadCount(" << c.set << ")";
    }
    downloader.SetPartialLen(4096);
    EXPECT_EQ(downloader.GetPartialLen(), 4096);
    // Unlike the thread count, a part length of zero or less is not clamped: the earlier 4096 has
    // to survive both calls.
    downloader.SetPartialLen(0);
    EXPECT_EQ(downloader.GetPartialLen(), 4096);
    downloader.SetPartialLen(-1);
    EXPECT_EQ(downloader.GetPartialLen(), 4096);
    // 5LL << 32 is 21474836480 and its low 32 bits are all zero, so any narrowing to 32 bits on
    // the way would lose the value and fail the check.
    downloader.SetPartialLen(5LL << 32);
    EXPECT_EQ(downloader.GetPartialLen(), 5LL << 32);

    downloader.SetSupportBreakpointDownload(false);
    EXPECT_FALSE(downloader.IsSupportBreakpointDownlaod());

    // The by-reference getters hand out the members themselves.
    downloader.GetCurrentUrl() = "http://127.0.0.1/x";
    EXPECT_EQ(downloader.GetCurrentUrl(), "http://127.0.0.1/x");
    int marker = 0;
    // The address merely serves as a recognisable non-null pointer; the test does not read through
    // it.
    downloader.GetPauseEvent() = &marker;
    EXPECT_EQ(downloader.GetPauseEvent(), &marker);
    downloader.GetDownloadTrunkIdx() = 7;
    EXPECT_EQ(downloader.GetDownloadTrunkIdx(), 7);
}

// With the last argument true, the third argument is the complete file path and only ".tmp" is
// appended. The header argument is stored in this mode.
TEST(HttpDownloaderTest, SetBasicInfoFilePathMode) {
    HttpDownloader downloader;
    EXPECT_TRUE(
        downloader.SetBasicInfo("http://127.0.0.1/f.zip", "X-Token: 1", L"/data/a.bin", true));
    EXPECT_EQ(downloader.GetCurrentUrl(), "http://127.0.0.1/f.zip");
    EXPECT_EQ(downloader.GetDestFilePath(), L"/data/a.bin.tmp");
    EXPECT_EQ(downloader.GetAddtionHttpHeader(), "X-Token: 1");

    // Empty input is accepted too: the path becomes just the suffix, the URL needs no slash, and
    // an empty header replaces "X-Token: 1" instead of leaving it in place.
    EXPECT_TRUE(downloader.SetBasicInfo("u", "", L"", true));
    EXPECT_EQ(downloader.GetDestFilePath(), L".tmp");
    EXPECT_EQ(downloader.GetAddtionHttpHeader(), "");
}

// With the last argument false, the text after the URL's last slash becomes the file name inside
// the given folder. A separator is added only when the folder lacks one, so "/dl" and "/dl/" both
// lead to "/dl/file.zip.tmp". An escaped %2F does not count as a slash, and a query string stays
// in the name.
TEST(HttpDownloaderTest, SetBasicInfoFolderMode) {
    struct Case {
        const char* name;
        std::string url;
        std::wstring folder;
        std::wstring expected;  // L"=" keeps the earlier destination
    } cases[] = {
        {"folder", "http://127.0.0.1/pub/file.zip", L"/dl", L"/dl/file.zip.tmp"},
        {"folder ending in slash", "http://127.0.0.1/pub/file.zip", L"/dl/", L"/dl/file.zip.tmp"},
        {"folder ending in backslash", "http://127.0.0.1/file.zip", L"C:\\dl\\",
         L"C:\\dl\\file.zip.tmp"},
        {"URL ending in slash", "http://127.0.0.1/pub/", L"/dl", L"/dl/.tmp"},
        {"empty folder", "http://127.0.0.1/file.zip", L"", L"/file.zip.tmp"},
        {"percent escapes kept", "http://127.0.0.1/a%20b%2Fc.bin?x=1", L"/dl",
         L"/dl/a%20b%2Fc.bin?x=1.tmp"},
        {"UTF-8 name widened", "http://127.0.0.1/caf\xc3\xa9.txt", L"/dl",
         L"/dl/caf\u00e9.txt.tmp"},
        {"mixed-case extension is a folder", "http://127.0.0.1/f", L"/dl/x.Ipsw",
         L"/dl/x.Ipsw/f.tmp"},
        {"five characters .ipsw is a folder", "http://127.0.0.1/f", L".ipsw", L".ipsw/f.tmp"},
        {"no slash in URL", "file.zip", L"/dl", L"="},
        {".ipsw path", "http://127.0.0.1/f", L"/dl/fw.ipsw", L"="},
        {".IPSW path", "http://127.0.0.1/f", L"/dl/fw.IPSW", L"="},
    };
    // The last three cases keep the old destination: a URL without a slash yields no name, and a
    // path with a name before .ipsw or .IPSW is not used as a folder.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpDownloader downloader;
        // Seeds a destination and a header first, so that a value left untouched can be told apart
        // from one that was reset to empty.
        downloader.SetBasicInfo("http://127.0.0.1/old", "X-Kept: 1", L"/before", true);
        // The result is true even in the cases where the destination stays as it was, so callers
        // can't use it to learn whether a new path was set.
        EXPECT_TRUE(downloader.SetBasicInfo(c.url, "X-Ignored: 1", c.folder, false));
        EXPECT_EQ(downloader.GetCurrentUrl(), c.url);
        EXPECT_EQ(downloader.GetDestFilePath(), c.expected == L"=" ? L"/before.tmp" : c.expected);
        // Folder mode leaves the stored header alone; the one passed in this call is dropped.
        EXPECT_EQ(downloader.GetAddtionHttpHeader(), "X-Kept: 1");
    }
}

TEST(ZQDownloaderTest, HandlesAreIndependentObjects) {
    void* first = ZQDownloader::CreateDownlaoder();
    void* second = ZQDownloader::CreateDownlaoder();
    ASSERT_NE(first, nullptr);
    // Two live handles must be distinct, otherwise the settings made on the first would show up in
    // the second below.
    ASSERT_NE(first, second);
    ZQDownloader::SetDownlaodThreadMaxCount(first, 4);
    ZQDownloader::SetDownloadPartialLen(first, 1000);
    ExpectInitialValues(*static_cast<HttpDownloader*>(second));
    auto& one = *static_cast<HttpDownloader*>(first);
    EXPECT_EQ(one.GetThreadCount(), 4);
    EXPECT_EQ(one.GetPartialLen(), 1000);
    // Going from 4 to 500 must end at 100, which proves that a high count is clamped and not
    // rejected. The part length of 0 is ignored, so 1000 remains.
    ZQDownloader::SetDownlaodThreadMaxCount(first, 500);
    ZQDownloader::SetDownloadPartialLen(first, 0);
    EXPECT_EQ(one.GetThreadCount(), 100);
    EXPECT_EQ(one.GetPartialLen(), 1000);
    ZQDownloader::ReleaseDownloader(first);
    ZQDownloader::ReleaseDownloader(second);
    // Releasing a null handle has to be harmless.
    ZQDownloader::ReleaseDownloader(nullptr);
}

TEST(ZQDownloaderTest, SetBasicInfoIsFilePathModeAndClearsHeader) {
    void* handle = ZQDownloader::CreateDownlaoder();
    auto& downloader = *static_cast<HttpDownloader*>(handle);
    downloader.SetBasicInfo("http://127.0.0.1/a", "X-Extra: 1", L"/x", true);
    // The folder-like path tells the modes apart: file path mode gives "/dl/.tmp", while folder
    // mode would give "/dl/file.zip.tmp". The header seeded above must be gone, since this
    // function takes none and clears the old one.
    ZQDownloader::SetBasicInfo(handle, "http://127.0.0.1/pub/file.zip", L"/dl/");
    EXPECT_EQ(downloader.GetCurrentUrl(), "http://127.0.0.1/pub/file.zip");
    EXPECT_EQ(downloader.GetDestFilePath(), L"/dl/.tmp");
    EXPECT_EQ(downloader.GetAddtionHttpHeader(), "");
    ZQDownloader::ReleaseDownloader(handle);
}

void IgnoreProgress(long long, long long) {}

TEST(ZQDownloaderTest, ControlFunctionsReturnZero) {
    void* handle = ZQDownloader::CreateDownlaoder();
    auto& downloader = *static_cast<HttpDownloader*>(handle);
    EXPECT_EQ(ZQDownloader::RegisterProgressCallBack(handle, IgnoreProgress), 0);
    EXPECT_EQ(ZQDownloader::RegisterProgressCallBack(handle, nullptr), 0);
    EXPECT_EQ(ZQDownloader::Pause(handle), 0);
    EXPECT_EQ(ZQDownloader::Resume(handle), 0);
    // Registering a callback, pausing and resuming must not disturb any of the checked defaults,
    // including the null pause event.
    ExpectInitialValues(downloader);

    // Both buffers start with known text, so the checks after the call can show that
    // SimpleDownload returned 0 without writing to either.
    char buffer[4] = {'a', 'b', 'c', '\0'};
    wchar_t path[2] = {L'p', L'\0'};
    EXPECT_EQ(ZQDownloader::SimpleDownload("http://127.0.0.1/", buffer, path), 0);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(std::wstring(path), L"p");
    ZQDownloader::ReleaseDownloader(handle);
}

TEST(SimpleWriteFileCallBackTest, WritesAndReturnsTheFullLength) {
    zq_test::TempDir dir;
    const std::string path = dir / "out.bin";
    FILE* stream = std::fopen(path.c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    char data[] = "0123456789";
    EXPECT_EQ(SimpleWriteFileCallBack(data, 1, 10, stream), 10);
    // The length is the product of the two counts: 2 * 3 writes the six bytes "012345" after the
    // first ten, giving the 16 characters expected below.
    EXPECT_EQ(SimpleWriteFileCallBack(data, 2, 3, stream), 6);
    // Closing flushes the stdio buffer, so the file must be closed before it is read back.
    std::fclose(stream);
    EXPECT_EQ(zq_test::ReadFile(path), "0123456789012345");

    // A stream that takes nothing still gets the full length reported.
    FILE* read_only = std::fopen(path.c_str(), "rb");
    ASSERT_NE(read_only, nullptr);
    EXPECT_EQ(SimpleWriteFileCallBack(data, 1, 10, read_only), 10);
    std::fclose(read_only);
}

}  // namespace
