// The platform layer's password-database lookup, which the home folder and
// "~user" paths fall back on.
#include "core/zq_base/platform/user_home.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using libzq::platform::HomeOfUser;

TEST(UserHomeTest, NamedUsersHaveTheirEntrysHomeAndUnknownOnesNone) {
    // root's entry is part of every installed system.
    EXPECT_EQ(HomeOfUser("root"), std::optional<std::string>("/root"));
    EXPECT_EQ(HomeOfUser("zq-no-such-user"), std::nullopt);
    EXPECT_EQ(HomeOfUser(""), std::nullopt);
}

}  // namespace
