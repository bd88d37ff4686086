/*
 * Tries several locale names and keeps the first that really prints 1.5 with a comma; if none
 * does, the previous locale returns at once.
 */
#include "comma_locale.h"

#include <clocale>
#include <cstdio>
#include <cstring>

namespace kxtest {

CommaLocale::CommaLocale()
{
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied, because later setlocale calls may overwrite the returned string.
    saved_ = previous ? previous : "C";
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"}) {
        if (std::setlocale(LC_NUMERIC, name) == nullptr)
            continue;
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 1.5);
        if (std::strcmp(text, "1,5") == 0) {
            active_ = true;
            return;
        }
    }
    std::setlocale(LC_NUMERIC, saved_.c_str());
}

CommaLocale::~CommaLocale()
{
    std::setlocale(LC_NUMERIC, saved_.c_str());
}

}  // namespace kxtest
