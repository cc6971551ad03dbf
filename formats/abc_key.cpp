// The K: field (and a V: field's clef and transposition): the key's
// tonic and mode, its explicit accidentals, transpose=, octave= and clefs.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "formats/abc_events.h"
#include "formats/abc_syntax.h"

namespace abc {

namespace {

constexpr int LETTER_FIFTHS[7] = {0, 2, 4, -1, 1, 3, 5};
constexpr int SHARP_ORDER[7] = {3, 0, 4, 1, 5, 2, 6};  // F C G D A E B

std::vector<std::string_view> words_of(std::string_view value) {
    std::vector<std::string_view> words;
    for (std::size_t i = 0; i < value.size();) {
        while (i < value.size() && is_space(value[i])) ++i;
        const std::size_t start = i;
        while (i < value.size() && !is_space(value[i])) ++i;
        if (i > start) words.push_back(value.substr(start, i - start));
    }
    return words;
}

// The fifths a mode moves its tonic's major key by; false for no mode.
bool mode_fifths(const std::string& mode, int& fifths) {
    const std::string m3 = mode.substr(0, 3);
    if (mode.empty() || m3 == "maj" || m3 == "ion") return true;
    struct Mode {
        const char* name;
        int fifths;
    };
    static constexpr Mode MODES[] = {{"min", -3}, {"aeo", -3}, {"mix", -1}, {"dor", -2},
                                     {"phr", -4}, {"loc", -5}, {"lyd", 1}};
    if (mode == "m") return fifths -= 3, true;
    for (const Mode& m : MODES)
        if (m3 == m.name) return fifths += m.fifths, true;
    return false;
}

// What the words of a K: field say.
struct KeyWords {
    bool has_tonic = false;
    int fifths = 0;
    bool explicit_only = false;
    bool accidentals = false;
    int key[7] = {};
    int shift = 0;
    bool shift_given = false;
    std::optional<int> clef_octave;
};

// The tonic and its mode at words[w], moving w past them; "" or the
// reason it is not understood.
std::string read_tonic(std::vector<std::string_view>& words, std::size_t& w, KeyWords& k) {
    const std::string_view first = words[w];
    const std::string low = lower(first);
    if (low == "none" || low == "hp") {
        // The Highland bagpipe: F and C sharp, G natural.
        k.has_tonic = true;
        k.fifths = low == "hp" ? 2 : 0;
        ++w;
        return {};
    }
    const int letter = letter_index(first[0]);
    if (letter < 0 || !is_upper(first[0])) return {};
    k.has_tonic = true;
    k.fifths = LETTER_FIFTHS[letter];
    std::size_t i = 1;
    if (i < first.size() && first[i] == '#') k.fifths += 7, ++i;
    else if (i < first.size() && first[i] == 'b') k.fifths -= 7, ++i;
    std::string_view rest = first.substr(i);
    const std::size_t glued = rest.find_first_of("^_=");
    if (glued != std::string_view::npos) {
        words.insert(words.begin() + static_cast<std::ptrdiff_t>(w) + 1, rest.substr(glued));
        rest = rest.substr(0, glued);
    }
    std::string mode = lower(rest);
    ++w;
    if (mode.empty() && w < words.size()) {
        const std::string next = lower(words[w]);
        static constexpr const char* MODES[] = {"maj", "min", "ion", "dor", "phr", "lyd", "mix", "aeo", "loc", "exp", "m"};
        for (const char* m : MODES)
            if (next.rfind(m, 0) == 0 && next.find('=') == std::string::npos) {
                mode = next;
                ++w;
                break;
            }
    }
    if (mode == "exp") k.explicit_only = true, mode.clear();
    if (!mode_fifths(mode, k.fifths)) return " is not understood";
    if (k.fifths > 7 || k.fifths < -7) return " needs more than 7 sharps or flats";
    return {};
}

// ^f _B =c: the alterations the word gives its letters; false for none.
bool read_key_accidentals(std::string_view word, int key[7]) {
    std::size_t i = 0;
    while (i < word.size()) {
        int alter = 0;
        bool any = false;
        while (i < word.size() && is_accidental(word[i])) {
            alter += word[i] == '^' ? 1 : word[i] == '_' ? -1 : 0;
            any = true;
            ++i;
        }
        if (!any || i >= word.size() || !is_note_letter(word[i])) return false;
        key[letter_index(word[i])] = alter;
        ++i;
        while (i < word.size() && (word[i] == '\'' || word[i] == ',')) ++i;  // octave marks say nothing here
    }
    return true;
}

// transpose=N, octave=N, or a clef (one with -8 or +8 sounds an octave
// away); false when a number is missing.
bool read_key_option(std::string_view word, KeyWords& k) {
    const std::string low = lower(word);
    const std::size_t equals = low.find('=');
    const std::string name = equals == std::string::npos ? std::string{} : low.substr(0, equals);
    if (name == "transpose" || name == "octave") {
        int64_t v;
        bool negative;
        if (!read_signed(std::string_view(low).substr(equals + 1), v, negative) || v > 48) return false;
        k.shift += static_cast<int>((negative ? -v : v) * (name == "octave" ? 12 : 1));
        k.shift_given = true;
        return true;
    }
    const std::string clef = equals == std::string::npos ? low : name == "clef" ? low.substr(equals + 1) : std::string{};
    static constexpr const char* CLEFS[] = {"treble", "bass", "alto", "tenor", "baritone", "perc", "none"};
    bool is_clef = false;
    for (const char* c : CLEFS) is_clef = is_clef || clef.rfind(c, 0) == 0;
    if (is_clef) {
        k.clef_octave = 0;
        if (clef.size() > 2 && clef.substr(clef.size() - 2) == "-8") k.clef_octave = -12;
        if (clef.size() > 2 && clef.substr(clef.size() - 2) == "+8") k.clef_octave = 12;
    }
    return true;
}

}  // namespace

bool TuneEvents::key_field(std::string_view value, int line, bool tonic_allowed) {
    std::vector<std::string_view> words = words_of(value);
    std::size_t w = 0;
    KeyWords k;
    if (tonic_allowed && w < words.size()) {
        const std::string wrong = read_tonic(words, w, k);
        if (!wrong.empty()) return fail(line, "the key K:" + std::string(value) + wrong);
    }
    if (!k.explicit_only)
        for (int n = 0; n < 7 && n < (k.fifths < 0 ? -k.fifths : k.fifths); ++n) {
            const int step = k.fifths > 0 ? SHARP_ORDER[n] : SHARP_ORDER[6 - n];
            k.key[step] = k.fifths > 0 ? 1 : -1;
        }
    for (; w < words.size(); ++w) {
        const std::string_view word = words[w];
        if (is_accidental(word[0])) {
            if (!read_key_accidentals(word, k.key)) return fail(line, "the key K:" + std::string(value) + " is not understood");
            k.accidentals = true;
        } else if (!read_key_option(word, k)) {
            return fail(line, "K: " + std::string(word) + " needs a number");
        }
    }
    if (k.has_tonic || k.accidentals) std::copy(std::begin(k.key), std::end(k.key), std::begin(voice_.key));
    if (k.shift_given) voice_.key_shift = k.shift;
    // As abc2midi has it: a voice's clef sets the octave, a key's clef only
    // when it names one.
    if (k.clef_octave && (!tonic_allowed || *k.clef_octave != 0)) voice_.clef_shift = *k.clef_octave;
    voice_.bar_accidentals.clear();
    return true;
}

}  // namespace abc
