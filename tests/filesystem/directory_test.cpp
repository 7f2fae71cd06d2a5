/*
 * Checks ZQDirectory::CreateAll against the real file system. The tests make a temporary root,
 * call CreateAll and then look at the disk, because the result is 1 for success and failure alike.
 */
#include "core/zq_base/filesystem/directory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using libzq::core::ZQDirectory;

TEST(DirectoryTest, CreatesEveryMissingLevelOfAnAbsolutePath) {
    zq_test::TempDir root;
    fs::create_directory(root.path() / "a");
    EXPECT_EQ(ZQDirectory::CreateAll((root / "a/b/c").c_str()), 1);
    EXPECT_TRUE(fs::is_directory(root.path() / "a/b/c"));
    // An existing path, doubled slashes and a trailing slash change nothing.
    EXPECT_EQ(ZQDirectory::CreateAll((root / "a//b/c/").c_str()), 1);
    EXPECT_TRUE(fs::is_directory(root.path() / "a/b/c"));
}

TEST(DirectoryTest, RelativePathsStartAtTheCurrentDirectory) {
    zq_test::TempDir root;
    const fs::path old = fs::current_path();
    fs::current_path(root.path());
    EXPECT_EQ(ZQDirectory::CreateAll("a/b/"), 1);
    // The working directory belongs to the whole process, so it is put back before the temporary
    // root goes away. The check above is an EXPECT, which lets this line run even when that check
    // fails.
    fs::current_path(old);
    EXPECT_TRUE(fs::is_directory(root.path() / "a/b"));
    // Two entries, a and a/b, show that the trailing slash added no further level.
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(root.path()),
                            fs::recursive_directory_iterator()),
              2);
}

TEST(DirectoryTest, CutsTheCopyAfter1020Characters) {
    zq_test::TempDir root;
    std::string path = root.str();
    // Components of 9 characters and a slash, so the cut falls inside one.
    while (path.size() < 1500) path += "/ddddddddd";
    ASSERT_EQ(ZQDirectory::CreateAll(path.c_str()), 1);
    const std::string cut = path.substr(0, ZQDirectory::kMaxDirectoryPath);
    EXPECT_TRUE(fs::is_directory(cut));
    EXPECT_FALSE(fs::exists(path.substr(0, ZQDirectory::kMaxDirectoryPath + 1)));
    EXPECT_FALSE(fs::exists(path));
}

TEST(DirectoryTest, FailuresStillReturnOne) {
    zq_test::TempDir root;
    // A regular file stands where a parent folder is needed, so nothing can be made below it.
    zq_test::WriteFile(root / "file", "x");
    EXPECT_EQ(ZQDirectory::CreateAll((root / "file/sub").c_str()), 1);
    EXPECT_FALSE(fs::exists(root.path() / "file/sub"));
    EXPECT_EQ(ZQDirectory::CreateAll(nullptr), 1);
    EXPECT_EQ(ZQDirectory::CreateAll(""), 1);
}

}  // namespace
