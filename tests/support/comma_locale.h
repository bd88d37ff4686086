// Puts LC_NUMERIC into a locale whose decimal point is a comma for the
// lifetime of the object, as Qt does from the user's environment when a
// program starts, and puts the previous one back afterwards. A test that
// checks numbers stay in the C locale asserts `active()`: without such a
// locale it would check nothing (scripts/deps makes de_DE.UTF-8).
#ifndef KX_TEST_COMMA_LOCALE_H
#define KX_TEST_COMMA_LOCALE_H

#include <string>

namespace kxtest {

class CommaLocale {
public:
    CommaLocale();
    ~CommaLocale();
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    /* True when LC_NUMERIC now writes 1.5 as "1,5". */
    bool active() const { return active_; }

private:
    std::string saved_;
    bool active_ = false;
};

}  // namespace kxtest

#endif
