#include "terminal/message_language.h"

#include <gtest/gtest.h>

#include "console/console.h"

namespace {

constexpr int16_t JA = LANGUAGE_JAPANESE;
constexpr int16_t EN = LANGUAGE_ENGLISH;

struct LanguageCase {
    LocaleVariables variables;
    bool shows_japanese;
    int16_t want;
};

// ZIMBELA_LANGUAGE, LANGUAGE, LC_ALL, LC_MESSAGES, LANG.
const LanguageCase cases[] = {
    // No locale, C and POSIX: the program's own Japanese.
    {{}, true, JA},
    {{nullptr, nullptr, nullptr, nullptr, "C"}, true, JA},
    {{nullptr, nullptr, nullptr, nullptr, "POSIX"}, true, JA},
    {{nullptr, nullptr, nullptr, nullptr, "C.UTF-8"}, true, JA},
    {{nullptr, nullptr, "", "", ""}, true, JA},
    {{nullptr, nullptr, nullptr, nullptr, "ja_JP.UTF-8"}, true, JA},
    {{nullptr, nullptr, nullptr, nullptr, "ja"}, true, JA},
    {{nullptr, nullptr, nullptr, nullptr, "ja_JP.eucJP"}, true, JA},
    // Any other language: English.
    {{nullptr, nullptr, nullptr, nullptr, "en_US.UTF-8"}, true, EN},
    {{nullptr, nullptr, nullptr, nullptr, "de_DE.UTF-8"}, true, EN},
    {{nullptr, nullptr, nullptr, nullptr, "jam_JM"}, true, EN},
    {{nullptr, nullptr, nullptr, nullptr, "xx_YY.UTF-8@euro"}, true, EN},
    // LC_ALL over LC_MESSAGES over LANG; empty ones are unset.
    {{nullptr, nullptr, "ja_JP.UTF-8", "en_GB.UTF-8", "en_US.UTF-8"}, true, JA},
    {{nullptr, nullptr, nullptr, "en_GB.UTF-8", "ja_JP.UTF-8"}, true, EN},
    {{nullptr, nullptr, "", "ja_JP.UTF-8", "en_US.UTF-8"}, true, JA},
    {{nullptr, nullptr, "C", nullptr, "en_US.UTF-8"}, true, JA},
    // LANGUAGE: the first of the list that has texts, unless the locale is C.
    {{nullptr, "en", nullptr, nullptr, "ja_JP.UTF-8"}, true, EN},
    {{nullptr, "ja", nullptr, nullptr, "de_DE.UTF-8"}, true, JA},
    {{nullptr, "fr:ja_JP:en", nullptr, nullptr, "de_DE.UTF-8"}, true, JA},
    {{nullptr, "fr:de", nullptr, nullptr, "ja_JP.UTF-8"}, true, JA},
    {{nullptr, "fr:de", nullptr, nullptr, "de_DE.UTF-8"}, true, EN},
    {{nullptr, "en", "C", nullptr, nullptr}, true, JA},
    {{nullptr, "en", nullptr, nullptr, nullptr}, true, JA},
    {{nullptr, "en", nullptr, nullptr, "C.UTF-8"}, true, EN},
    {{nullptr, "", nullptr, nullptr, "en_US.UTF-8"}, true, EN},
    // A terminal that cannot show Japanese gets English whatever the locale.
    {{nullptr, nullptr, nullptr, nullptr, "ja_JP.UTF-8"}, false, EN},
    {{nullptr, nullptr, nullptr, nullptr, "C"}, false, EN},
    {{}, false, EN},
    // ZIMBELA_LANGUAGE says it outright; any other value is not heeded.
    {{"en", nullptr, nullptr, nullptr, "ja_JP.UTF-8"}, true, EN},
    {{"ja", "en", "en_US.UTF-8", nullptr, nullptr}, true, JA},
    {{"ja", nullptr, nullptr, nullptr, nullptr}, false, JA},
    {{"en", nullptr, nullptr, nullptr, nullptr}, true, EN},
    {{"english", nullptr, nullptr, nullptr, "ja_JP.UTF-8"}, true, JA},
    {{"", nullptr, nullptr, nullptr, "de_DE.UTF-8"}, true, EN},
};

TEST(ScreenLanguage, FollowsTheMessageLocaleAndTheTerminal) {
    for (const LanguageCase& c : cases) {
        const LocaleVariables& v = c.variables;
        auto shown = [](const char* s) { return s ? s : "(unset)"; };
        EXPECT_EQ(screen_language(v, c.shows_japanese), c.want)
            << "ZIMBELA_LANGUAGE=" << shown(v.zimbela_language) << " LANGUAGE=" << shown(v.language)
            << " LC_ALL=" << shown(v.lc_all) << " LC_MESSAGES=" << shown(v.lc_messages) << " LANG=" << shown(v.lang)
            << (c.shows_japanese ? "" : " (no Japanese)");
    }
}

}  // namespace
