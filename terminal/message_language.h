// Which language the screens speak (con_language): the message locale
// decides, as for gettext programs: LANGUAGE (a list, read unless the locale
// is C or POSIX), then the first set of LC_ALL, LC_MESSAGES and LANG.
// Japanese, the program's own language, for ja and for C, POSIX or no locale
// at all; English for any other language, and wherever the terminal cannot
// show Japanese. ZIMBELA_LANGUAGE=ja or en says it outright.
#pragma once

#include <cstdint>

constexpr const char* LANGUAGE_VARIABLE = "ZIMBELA_LANGUAGE";

// The variables that decide; nullptr for one that is unset.
struct LocaleVariables {
    const char* zimbela_language = nullptr;
    const char* language = nullptr;
    const char* lc_all = nullptr;
    const char* lc_messages = nullptr;
    const char* lang = nullptr;
};

LocaleVariables locale_variables();  // from the environment

// A ScreenLanguage of console/console.h.
int16_t screen_language(const LocaleVariables& variables, bool terminal_shows_japanese);
