#ifndef ZQ_BASE_PLATFORM_USER_HOME_H
#define ZQ_BASE_PLATFORM_USER_HOME_H

#include <optional>
#include <string>

namespace libzq::platform {

// The home folder the password database gives for the user running the
// process; nullopt when it has no entry for them or the entry names none.
std::optional<std::string> HomeOfCurrentUser();

// The same for the user called `name`.
std::optional<std::string> HomeOfUser(const std::string& name);

}  // namespace libzq::platform

#endif  // ZQ_BASE_PLATFORM_USER_HOME_H
