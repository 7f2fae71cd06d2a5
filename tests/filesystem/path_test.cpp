/*
 * Checks how ZQPath joins a folder type and an optional sub path into a full path in the caller's
 * buffer. The fixture points HOME at a temporary folder, clears the other variables and fills the
 * buffer with a marker character, so results are predictable and a stray write shows up. Case
 * tables go through GetFilePath, the per-folder getters are compared with it, and further tests
 * cover unknown types, the length limit and changed or relative environment values. Overrides made
 * inside a test are scoped objects, so they end before the fixture's own.
 */
#include "core/zq_base/filesystem/path.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using libzq::core::ZQPath;
using zq_test::ScopedEnv;

// No test passes this name to the library, yet the expected application folders contain it, so the
// test program has to run under exactly this name.
constexpr char kProcessName[] = "zq_filesystem_tests";
constexpr char kUntouched = '#';

// A temporary HOME with no XDG settings, so every folder is known.
class PathTest : public ::testing::Test {
protected:
    // Must stay declared before env_home_, whose initializer reads it; members are initialized in
    // declaration order.
    zq_test::TempDir home_;
    ScopedEnv env_home_{"HOME", home_.str()};
    ScopedEnv env_config_{"XDG_CONFIG_HOME", std::nullopt};
    ScopedEnv env_data_{"XDG_DATA_HOME", std::nullopt};
    ScopedEnv env_tmp_{"TMPDIR", std::nullopt};
    // The 16 bytes past kMaxPath let Untouched() also notice a write just beyond the limit.
    char out_[ZQPath::kMaxPath + 16];

    void SetUp() override { std::memset(out_, kUntouched, sizeof out_); }
    // Holds only until the first successful call; a test that needs it again must refill out_
    // first.
    bool Untouched() const {
        for (char c : out_) {
            if (c != kUntouched) return false;
        }
        return true;
    }
    std::string Home(const std::string& rest) const { return home_.str() + rest; }
};

// One leading slash of the sub path is absorbed and any further one is kept, so "//x" under
// Documents gives "/Documents//x". A null or empty sub path leaves the folder with its trailing
// slash. The temporary folder brings a slash of its own, hence "/tmp//x".
TEST_F(PathTest, GetFilePathComposesEveryType) {
    const std::string app = std::string("/") + kProcessName + "/";
    struct Case {
        ZQPath::_ZQPathType type;
        const char* sub;
        std::string expected;
    } cases[] = {
        {ZQPath::PATH_SYS_ROOT, "etc", "/etc"},
        {ZQPath::PATH_SYS_ROOT, "/etc", "/etc"},
        {ZQPath::PATH_SYS_ROOT, nullptr, "/"},
        {ZQPath::PATH_SYS_PROGRAM, "x", Home("/Applications/x")},
        {ZQPath::PATH_SYS_DESKTOP, "", Home("/Desktop/")},
        {ZQPath::PATH_SYS_DOCUMENT, "//x", Home("/Documents//x")},
        {ZQPath::PATH_SYS_TEMP, "x", "/tmp//x"},
        {ZQPath::PATH_APP_ROOT, nullptr, Home("/Applications" + app)},
        {ZQPath::PATH_APP_SUPPORT, "/logs/", Home("/.local/share" + app + "logs/")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "type " << c.type << " sub " << (c.sub ? c.sub : "NULL"));
        ASSERT_TRUE(ZQPath::GetFilePath(c.type, c.sub, out_));
        EXPECT_EQ(std::string(out_), c.expected);
    }
}

TEST_F(PathTest, GettersAgreeWithGetFilePath) {
    using Getter = bool (*)(char const*, char*);
    struct Case {
        ZQPath::_ZQPathType type;
        Getter getter;
    } cases[] = {
        {ZQPath::PATH_SYS_ROOT, ZQPath::GetSysRootPath},
        {ZQPath::PATH_SYS_PROGRAM, ZQPath::GetSysProgramPath},
        {ZQPath::PATH_SYS_DESKTOP, ZQPath::GetSysDesktopPath},
        {ZQPath::PATH_SYS_TEMP, ZQPath::GetSysTempPath},
        {ZQPath::PATH_SYS_DOCUMENT, ZQPath::GetSysDocumentPath},
        {ZQPath::PATH_APP_ROOT, ZQPath::GetAppRootPath},
        {ZQPath::PATH_APP_SUPPORT, ZQPath::GetAppSupportPath},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Exactly kMaxPath bytes, the size a caller is expected to provide, while out_ is larger.
        char direct[ZQPath::kMaxPath];
        ASSERT_TRUE(c.getter("sub/dir", direct));
        ASSERT_TRUE(ZQPath::GetFilePath(c.type, "sub/dir", out_));
        EXPECT_STREQ(direct, out_);
        EXPECT_FALSE(c.getter("x", nullptr));
    }
}

TEST_F(PathTest, UndefinedTypesLeaveOutUntouched) {
    for (int value : {0, 6, 100, 103}) {
        SCOPED_TRACE(value);
        EXPECT_FALSE(ZQPath::GetFilePath(static_cast<ZQPath::_ZQPathType>(value), "x", out_));
        EXPECT_TRUE(Untouched());
    }
    // A valid type with a null buffer has to be refused before anything is written.
    EXPECT_FALSE(ZQPath::GetFilePath(ZQPath::PATH_SYS_ROOT, "x", nullptr));
}

TEST_F(PathTest, ResultOf519CharactersFitsAnd520DoesNot) {
    // The root getter gives '/' + sub, so a sub of 518 characters makes 519.
    const std::string fits(518, 'a');
    ASSERT_TRUE(ZQPath::GetSysRootPath(fits.c_str(), out_));
    EXPECT_EQ(std::strlen(out_), 519u);
    EXPECT_EQ(out_[519], '\0');

    // The successful call above overwrote the marker, so without this refill the Untouched() check
    // below would fail.
    std::memset(out_, kUntouched, sizeof out_);
    const std::string too_long(519, 'a');
    EXPECT_FALSE(ZQPath::GetSysRootPath(too_long.c_str(), out_));
    EXPECT_TRUE(Untouched());
}

// The library has to read the variables and user-dirs.dirs anew on each call, because earlier
// tests in the same process used other values. In the file, $HOME is expanded and the trailing
// slash of "/srv/docs/" is not doubled, while TMPDIR again gains an extra slash.
TEST_F(PathTest, FoldersFollowTheEnvironmentOnEveryCall) {
    zq_test::TempDir config;
    zq_test::WriteFile(config / "user-dirs.dirs",
                       "# written by xdg-user-dirs-update\n"
                       "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                       "XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n");
    ScopedEnv config_home("XDG_CONFIG_HOME", config.str());
    ScopedEnv data_home("XDG_DATA_HOME", "/srv/data");
    ScopedEnv tmpdir("TMPDIR", "/var/tmp");

    struct Case {
        ZQPath::_ZQPathType type;
        std::string expected;
    } cases[] = {
        {ZQPath::PATH_SYS_DESKTOP, Home("/Schreibtisch/f")},
        {ZQPath::PATH_SYS_DOCUMENT, "/srv/docs/f"},
        {ZQPath::PATH_APP_SUPPORT, std::string("/srv/data/") + kProcessName + "/f"},
        {ZQPath::PATH_SYS_TEMP, "/var/tmp//f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_TRUE(ZQPath::GetFilePath(c.type, "f", out_));
        EXPECT_EQ(std::string(out_), c.expected);
    }
}

// A relative value is treated like an unset one, so the results equal the defaults under HOME and
// /tmp.
TEST_F(PathTest, RelativeEnvironmentValuesAreIgnored) {
    ScopedEnv data_home("XDG_DATA_HOME", "relative/data");
    ScopedEnv tmpdir("TMPDIR", "relative");
    ASSERT_TRUE(ZQPath::GetAppSupportPath(nullptr, out_));
    EXPECT_EQ(std::string(out_), Home("/.local/share/") + kProcessName + "/");
    ASSERT_TRUE(ZQPath::GetSysTempPath(nullptr, out_));
    EXPECT_EQ(std::string(out_), "/tmp//");
}

// A relative HOME counts as unset: the home folder is the password database's.
TEST_F(PathTest, RelativeHomeGivesThePasswordDatabasesHome) {
    const passwd* user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    // Copied at once, because getpwuid returns static storage that a later password lookup, such
    // as one made by the library, may overwrite.
    const std::string home = user->pw_dir;
    ASSERT_EQ(home.front(), '/');
    for (const char* relative : {"relative/dir", ".", "~", "home/"}) {
        SCOPED_TRACE(relative);
        // Hides the fixture's HOME for one pass of the loop; the expected paths therefore start at
        // the real home folder and not at home_.
        ScopedEnv env_home("HOME", relative);
        struct Case {
            ZQPath::_ZQPathType type;
            std::string expected;
        } cases[] = {
            {ZQPath::PATH_SYS_PROGRAM, home + "/Applications/f"},
            {ZQPath::PATH_APP_SUPPORT, home + "/.local/share/" + kProcessName + "/f"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.type);
            ASSERT_TRUE(ZQPath::GetFilePath(c.type, "f", out_));
            EXPECT_EQ(std::string(out_), c.expected);
        }
    }
}

}  // namespace
