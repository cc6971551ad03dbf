/*
 * Turns the environment's locale settings into the number of the language the screens use. Reading
 * the variables is kept apart from deciding, so the decision depends only on its two arguments.
 * The tests run in order of precedence and the first that settles the matter returns.
 */
#include "terminal/message_language.h"

#include <cstdlib>
#include <string_view>

#include "console/console.h"

namespace {

enum class Choice { Japanese, English, Other };

// "ja_JP.UTF-8" and "ja" are Japanese, "en_GB" English; "C.UTF-8" is C.
std::string_view language_part(std::string_view name) { return name.substr(0, name.find_first_of("_.@")); }

Choice choice_of(std::string_view name) {
    const std::string_view language = language_part(name);
    if (language == "ja") return Choice::Japanese;
    if (language == "en") return Choice::English;
    return Choice::Other;
}

// An empty variable counts as unset, so an empty LC_ALL leaves the decision to LC_MESSAGES or
// LANG.
bool set(const char* value) { return value && *value; }

int16_t language_of(Choice choice) { return choice == Choice::English ? LANGUAGE_ENGLISH : LANGUAGE_JAPANESE; }

}  // namespace

// The pointers belong to the environment and hold only until it is changed.
LocaleVariables locale_variables() {
    return {std::getenv(LANGUAGE_VARIABLE), std::getenv("LANGUAGE"), std::getenv("LC_ALL"),
            std::getenv("LC_MESSAGES"), std::getenv("LANG")};
}

int16_t screen_language(const LocaleVariables& variables, bool terminal_shows_japanese) {
    // Only the exact words count: "ja_JP" falls through to the locale. Tested before the
    // terminal's abilities, "ja" wins even where Japanese cannot be shown.
    if (set(variables.zimbela_language)) {
        const std::string_view asked = variables.zimbela_language;
        if (asked == "ja") return LANGUAGE_JAPANESE;
        if (asked == "en") return LANGUAGE_ENGLISH;
    }
    if (!terminal_shows_japanese) return LANGUAGE_ENGLISH;
    const char* locale = set(variables.lc_all)        ? variables.lc_all
                         : set(variables.lc_messages) ? variables.lc_messages
                         : set(variables.lang)        ? variables.lang
                                                      : "C";
    const std::string_view name = locale;
    // gettext reads no LANGUAGE in the C locale: the program's own texts.
    if (name == "C" || name == "POSIX") return LANGUAGE_JAPANESE;
    // The first language of the list that has texts here decides.
    if (set(variables.language)) {
        std::string_view list = variables.language;
        // With "fr:en_GB:ja", fr is Other and skipped, en_GB returns English and ja is not
        // reached. Empty entries are skipped too.
        while (!list.empty()) {
            const std::size_t end = list.find(':');
            const Choice choice = choice_of(list.substr(0, end));
            if (choice != Choice::Other) return language_of(choice);
            list = end == std::string_view::npos ? std::string_view{} : list.substr(end + 1);
        }
    }
    const std::string_view language = language_part(name);
    // "C.UTF-8" passes the exact test above, so LANGUAGE had its say first.
    if (language == "C" || language == "POSIX") return LANGUAGE_JAPANESE;
    return choice_of(name) == Choice::Japanese ? LANGUAGE_JAPANESE : LANGUAGE_ENGLISH;
}
