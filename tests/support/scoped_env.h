/*
 * Holds a changed environment variable for one scope: the constructor saves the old value before
 * it sets or removes the variable, and the destructor puts back what was there, removing the
 * variable if it was unset.
 */
#ifndef ZQ_TESTS_SUPPORT_SCOPED_ENV_H
#define ZQ_TESTS_SUPPORT_SCOPED_ENV_H

#include <cstdlib>
#include <optional>
#include <string>

namespace zq_test {

// Sets (or, with nullopt, removes) one environment variable and restores it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        // Copied at once, because the setenv below may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace zq_test

#endif  // ZQ_TESTS_SUPPORT_SCOPED_ENV_H
