// Notes and chords: the pitch of each tone from its letter, octave marks
// and accidentals, the bar's accidentals, the key and a tie that carries a
// pitch across the bar line.
#include <algorithm>
#include <climits>

#include "formats/abc_events.h"
#include "formats/abc_syntax.h"

namespace abc {

namespace {

constexpr int NATURAL[7] = {0, 2, 4, 5, 7, 9, 11};  // C D E F G A B
// Octave marks and accidentals count no further (no pitch is that far).
constexpr int MARK_LIMIT = 1 << 20;

// A tone into a note's groups (by pitch) and its carried tones (by place).
void add_tone(std::vector<ToneGroup>& groups, std::vector<TuneEvents::Carried>& carried, int pitch, bool tie, int where) {
    auto g = std::lower_bound(groups.begin(), groups.end(), pitch, [](const ToneGroup& a, int p) { return a.pitch < p; });
    if (g != groups.end() && g->pitch == pitch) {
        if (g->tones < UINT32_MAX) ++g->tones;
        g->tied = g->tied || tie;
    } else {
        groups.insert(g, ToneGroup{pitch, 1, tie});
    }
    auto c = std::lower_bound(carried.begin(), carried.end(), where,
                              [](const TuneEvents::Carried& a, int w) { return a.where < w; });
    if (c != carried.end() && c->where == where) {
        if (!c->has_tied && tie) c->has_tied = true, c->tied_pitch = pitch;
    } else {
        carried.insert(c, TuneEvents::Carried{where, pitch, tie, tie ? pitch : 0});
    }
}

}  // namespace

bool TuneEvents::note(const LineText& s, std::size_t& i, int line, bool in_chord, Tone& tone, Ratio& multiplier) {
    int alter = 0;
    bool explicit_alter = false;
    while (i < s.size() && is_accidental(s[i])) {
        if (s[i] != '=' && alter > -MARK_LIMIT && alter < MARK_LIMIT) alter += s[i] == '^' ? 1 : -1;
        explicit_alter = true;
        ++i;
    }
    if (explicit_alter && i < s.size() && (s[i] == '/' || is_digit(s[i]))) return fail(line, "microtones are not supported");
    if (i >= s.size() || !is_note_letter(s[i])) return fail(line, "an accidental without a note");
    const int letter = letter_index(s[i]);
    int octave = is_lower(s[i]) ? 5 : 4;
    ++i;
    while (i < s.size() && (s[i] == '\'' || s[i] == ',')) {
        if (octave > -MARK_LIMIT && octave < MARK_LIMIT) octave += s[i] == '\'' ? 1 : -1;
        ++i;
    }
    std::size_t count_at = i;
    int64_t count = 1;
    read_number(s, count_at, count);
    tone.single = count == 1;
    multiplier = read_multiplier(s, i);
    tone.tie = false;
    if (in_chord && i < s.size() && s[i] == '-') {
        tone.tie = true;
        ++i;
        if (i < s.size() && (s[i] == '\'' || s[i] == ',')) ++i;  // the tie's direction
    }
    tone.where = letter * 16 + (octave + 4);
    tone.pitch = pitch_of(letter, octave, explicit_alter, alter, tone);
    return true;
}

// The pitch a tone sounds: a tie carries the pitch across the bar line;
// then the bar's accidentals; then the key.
int TuneEvents::pitch_of(int letter, int octave, bool explicit_alter, int alter, Tone& tone) {
    int pitch = 12 * (octave + 1) + NATURAL[letter];
    if (explicit_alter) {
        if (voice_.propagation != Propagation::Not) voice_.bar_accidentals[accidental_slot(letter, tone.where)] = alter;
        pitch += alter;
    } else {
        const Carried* c = nullptr;
        if (carried_.has_one) {
            c = &carried_.one;
        } else if (carried_.chord) {
            auto it = std::lower_bound(carried_.chord->begin(), carried_.chord->end(), tone.where,
                                       [](const Carried& a, int w) { return a.where < w; });
            if (it != carried_.chord->end()) c = &*it;
        }
        if (c && c->where == tone.where && (carried_.all_tied || c->has_tied))
            return carried_.all_tied ? c->pitch : c->tied_pitch;
        auto it = voice_.bar_accidentals.find(accidental_slot(letter, tone.where));
        pitch += it != voice_.bar_accidentals.end() ? it->second : voice_.key[letter];
    }
    return pitch + voice_.transpose + voice_.key_shift + voice_.clef_shift;
}

// Where the bar keeps an accidental: by its letter alone, or by the
// letter and octave (`where`).
int TuneEvents::accidental_slot(int letter, int where) const {
    return voice_.propagation == Propagation::Pitch ? -1 - letter : where;
}

// Steps over what a chord holds beside its notes; false when the text is
// wrong. skipped: it was such a thing.
bool TuneEvents::chord_member(const LineText& s, std::size_t& i, int line, bool& skipped) {
    const char c = s[i];
    skipped = true;
    if (is_space(c) || c == '.' || c == '~' || c == '(' || c == ')' || (is_decoration_letter(c) && !is_note_letter(c))) {
        ++i;
        return true;
    }
    if (c == '!' || c == '+') {
        const std::size_t close = s.find(c, i + 1);
        if (close == LineText::npos) return fail(line, "a decoration in a chord is not closed");
        i = close + 1;
        return true;
    }
    if (c == '"') {
        const std::size_t close = s.find('"', i + 1);
        if (close == LineText::npos) return fail(line, "a chord symbol or annotation is not closed");
        i = close + 1;
        return true;
    }
    skipped = false;
    if (c != '|' && !is_accidental(c) && !is_note_letter(c))
        return fail(line, std::string("'") + c + "' in a chord is not understood");
    return true;
}

bool TuneEvents::chord(const LineText& s, std::size_t& i, int line) {
    ++i;  // [
    std::vector<ToneGroup> groups;
    std::vector<Carried> carried;
    bool any = false;
    Ratio first_multiplier{};
    while (i < s.size() && s[i] != ']') {
        bool skipped;
        if (!chord_member(s, i, line, skipped)) return false;
        if (skipped) continue;
        if (s[i] == '|') break;  // a bar line: the chord was never closed
        Tone tone{};
        Ratio multiplier;
        if (!note(s, i, line, true, tone, multiplier)) return false;
        if (!any) first_multiplier = multiplier;
        any = true;
        add_tone(groups, carried, tone.pitch, tone.tie, tone.where);
    }
    if (i >= s.size() || s[i] != ']') return fail(line, "a chord is not closed with ]");
    ++i;  // ]
    if (!any) return true;
    const Ratio outer = read_multiplier(s, i);
    Event& e = fresh(EventKind::Note, line);
    e.channel = voice_.channel;
    e.groups.swap(groups);
    e.length = voice_.unit * first_multiplier * outer;
    add_sounding(e);
    carried_.has_one = false;
    carried_.chord = std::make_shared<const std::vector<Carried>>(std::move(carried));
    return true;
}

}  // namespace abc
