#ifndef ZQ_TESTS_SUPPORT_SCOPED_LOCALE_H
#define ZQ_TESTS_SUPPORT_SCOPED_LOCALE_H

#include <clocale>
#include <string>

namespace zq_test {

// Switches LC_ALL to `name` and back. ok() is false when the locale is not installed.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name) {
        const char* old = std::setlocale(LC_ALL, nullptr);
        old_ = old ? old : "C";
        ok_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~ScopedLocale() { std::setlocale(LC_ALL, old_.c_str()); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    bool ok() const { return ok_; }

private:
    std::string old_;
    bool ok_ = false;
};

}  // namespace zq_test

#endif  // ZQ_TESTS_SUPPORT_SCOPED_LOCALE_H
