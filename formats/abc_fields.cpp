/*
 * Turns the text of ABC information fields and %% directives into state or events. Header fields
 * write straight into the voice state, while a tempo or part change in the body becomes an event
 * pushed at its place among the notes. Both routes share the same value parsers, which trim their
 * text, check it and only then store the result. A bool result of false means the value was
 * refused through fail(), and true also covers fields that are passed over. Which fields count
 * depends on the voice last chosen by V:, so fields have to be handed over in the order they stand
 * in the tune.
 */
#include <algorithm>

#include "formats/abc_events.h"
#include "formats/abc_parts.h"
#include "formats/abc_syntax.h"

namespace abc {

namespace {

// A fraction of a header field, N or N/D (D not 0), as L: and Q: give them.
bool read_fraction(std::string_view s, std::size_t& i, int64_t& num, int64_t& den) {
    // The denominator is 1 unless a slash follows, so "3" gives 3/1 and "3/8" gives 3/8. i stops
    // just after the fraction, and the caller decides whether more text may follow.
    den = 1;
    if (!read_number(s, i, num)) return false;
    if (i < s.size() && s[i] == '/') {
        ++i;
        if (!read_number(s, i, den) || den == 0) return false;
    }
    return true;
}

}  // namespace

// Never fails: the meter is reset first and filled in only at the very end, so every early return
// leaves the tune without a meter.
void TuneEvents::meter_field(std::string_view value, Meter& meter) {
    // C, C|, n/d, 2+3/8, (2+3)/8, n alone (n/1), "2/4 3/4" (the first);
    // anything else is no meter, as M:none.
    std::string v = lower(trim(value));
    meter = Meter{};
    // The value is already in lower case here, so C and C| match as well.
    if (v == "c" || v == "c|") v = v == "c" ? "4/4" : "2/2";
    const std::size_t space = v.find_first_of(" \t");
    if (space != std::string::npos) v.resize(space);
    std::size_t i = 0;
    int64_t numerator = 0;
    if (i < v.size() && v[i] == '(') ++i;
    // Adds up the beats of a compound numerator: 2+3/8 gives 5, hence a length of 5/8. The
    // brackets around a sum are merely stepped over.
    for (;;) {
        int64_t part;
        if (!read_number(std::string_view(v), i, part)) return;
        numerator += part;
        if (i >= v.size() || v[i] != '+') break;
        ++i;
    }
    if (i < v.size() && v[i] == ')') ++i;
    int64_t denominator = 1;
    if (i < v.size() && v[i] == '/') {
        ++i;
        if (!read_number(std::string_view(v), i, denominator) || denominator == 0) return;
    }
    // Text left over after the fraction means it was no meter. The upper bound also keeps the cast
    // to int below in range.
    if (i != v.size() || numerator == 0 || numerator > 1000) return;
    meter.free = false;
    meter.length = make(numerator, denominator);
    // Kept beside the length because 6/8 and 3/4 last equally long, yet tuplet() must tell them
    // apart by their numerators.
    meter.numerator = static_cast<int>(numerator);
}

bool TuneEvents::length_field(std::string_view value, int line) {
    std::size_t i = 0;
    value = trim(value);
    int64_t num, den;
    // The whole value has to be one fraction above zero. The unit is later multiplied into the
    // length of notes and rests, so a zero would leave them without duration.
    if (!read_fraction(value, i, num, den) || trim(value.substr(i)).size() != 0 || num == 0)
        return fail(line, "the unit length L:" + std::string(value) + " is not understood");
    voice_.unit = make(num, den);
    voice_.unit_given = true;
    return true;
}

// The result is the milliseconds a whole note lasts. When the field holds only a quoted text,
// given is false and ms_per_whole is left as it was.
bool TuneEvents::tempo_field(std::string_view value, int line, Ratio& ms_per_whole, bool& given) {
    // Q:1/4=120, Q:3/8=60, Q:1/8 3/8=40 (beats added up), Q:"Allegro" 1/4=120,
    // Q:1/4=ca. 80, Q:"Allegro" (no tempo), Q:120 (quarters a minute, as
    // abc2midi reads the old form).
    const std::string wrong = "the tempo Q:" + std::string(value) + " is not understood";
    std::string v;
    // Copies the value without its quoted texts, so that an equals sign or a digit inside a text
    // is not taken for part of the tempo.
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '"') {
            v += value[i];
            continue;
        }
        const std::size_t close = value.find('"', i + 1);
        if (close == std::string_view::npos) return fail(line, "a text in Q: is not closed");
        i = close;
    }
    std::string_view s = trim(v);
    given = false;
    if (s.empty()) return true;
    const std::size_t equals = s.find('=');
    // The beat for the old form without an equals sign: Q:120 counts quarters.
    Ratio beat{1, 4};
    std::string_view rate = s;
    if (equals != std::string_view::npos) {
        std::string_view beats = trim(s.substr(0, equals));
        rate = trim(s.substr(equals + 1));
        std::size_t i = 0;
        beat = {0, 1};
        // Sums the beats: "1/8 3/8" becomes 4/8. The text was trimmed, so a fraction must follow
        // any blanks skipped here.
        while (i < beats.size()) {
            while (i < beats.size() && is_space(beats[i])) ++i;
            int64_t num, den;
            if (!read_fraction(beats, i, num, den)) return fail(line, wrong);
            beat = beat + make(num, den);
        }
        // Catches an empty left side, as in "=120", as well as 0/4, and keeps the division below
        // from dividing by zero.
        if (beat.n == 0) return fail(line, wrong);
    }
    // The first number of the rate ("ca. 80" is 80).
    std::size_t i = 0;
    while (i < rate.size() && !is_digit(rate[i])) ++i;
    int64_t per_minute;
    if (!read_number(rate, i, per_minute) || per_minute == 0) return fail(line, wrong);
    // For 1/4=120 the divisor is 30 whole notes a minute, which gives 2000 ms a whole note, or 500
    // ms a quarter.
    ms_per_whole = whole(60000) / (beat * whole(per_minute));
    given = true;
    return true;
}

// Makes the named voice current. Its events are kept only if the name equals read_voice; clef and
// transposition words after the name are then read by key_field with no tonic allowed, and for
// another voice they are ignored.
bool TuneEvents::voice_field(std::string_view value, int line, bool in_header) {
    value = trim(value);
    std::size_t end = 0;
    while (end < value.size() && !is_space(value[end]) && value[end] != ']') ++end;
    const std::string_view id = value.substr(0, end);
    if (id.empty()) return fail(line, "V: needs a voice name");
    // Once a V: has been seen in the body, this stays true whatever follows.
    voice_.voice_in_body = voice_.voice_in_body || !in_header;
    voice_.current_is_first = id == tune_->read_voice;
    place_.overlay = Overlay::None;
    // The voice's clef, octave= and transpose= as a K: field has them.
    if (voice_.current_is_first && end < value.size()) return key_field(value.substr(end), line, false);
    return true;
}

// %%propagate-accidentals and I:propagate-accidentals: how far an
// accidental holds in its bar (not, octave or pitch); another value says
// nothing.
void TuneEvents::propagation_setting(std::string_view value) {
    const std::string v = lower(trim(value));
    // Accidentals remembered in this bar were noted under the old reach, so they are dropped when
    // the reach really changes. Repeating the same setting in mid-bar keeps them.
    const Propagation before = voice_.propagation;
    if (v == "not") voice_.propagation = Propagation::Not;
    else if (v == "octave") voice_.propagation = Propagation::Octave;
    else if (v == "pitch") voice_.propagation = Propagation::Pitch;
    if (voice_.propagation != before) voice_.bar_accidentals.clear();
}

bool TuneEvents::directive(const LineText& text, int line) {
    // The accidentals' reach, and the %%MIDI commands that change what the
    // first voice sounds; every other directive is for typesetting or for
    // other voices.
    const std::size_t at = text.skip_blank(2);
    constexpr std::string_view PROPAGATE = "propagate-accidentals";
    const bool midi = text.holds(at, "MIDI");
    if (!midi && !text.holds(at, PROPAGATE)) return true;
    // The end is never put before the start, since with no argument the unsigned subtraction below
    // could wrap round to a huge length.
    const std::size_t from = text.skip_blank(at + (midi ? 4 : PROPAGATE.size())), to = std::max(from, text.trimmed_end());
    if (to - from > FIELD_LIMIT) return fail(line, FIELD_TOO_LONG);
    const std::string rest = text.copy(from, to - from);
    if (!midi) {
        // Drops a trailing comment. Without a % the position is npos, and substr then takes the
        // whole text.
        const std::size_t percent = rest.find('%');
        propagation_setting(std::string_view(rest).substr(0, percent));
        return true;
    }
    const std::string_view body = rest;
    const std::size_t space = body.find_first_of(" \t");
    const std::string_view args = space == std::string_view::npos ? std::string_view{} : trim(body.substr(space));
    // The accidentals' reach above applies whichever voice is current, but a MIDI command counts
    // only while the first voice is.
    if (!in_first_voice()) return true;
    return midi_directive(body.substr(0, space), args, line);
}

// Commands other than the three below are accepted and have no effect.
bool TuneEvents::midi_directive(std::string_view command, std::string_view args, int line) {
    int64_t v;
    bool negative;
    if (command == "transpose") {
        // read_signed gives the size and the sign apart, so this one test limits the shift to 48
        // semitones either way.
        if (!read_signed(args, v, negative) || v > 48) return fail(line, "%%MIDI transpose needs a number of semitones");
        voice_.transpose = static_cast<int>(negative ? -v : v);
    } else if (command == "ratio") {
        std::size_t i = 0;
        int64_t a, b;
        if (!read_number(args, i, a)) return fail(line, "%%MIDI ratio needs two numbers");
        while (i < args.size() && is_space(args[i])) ++i;
        // Both numbers must lie from 1 to 1000; broken() divides by their sum and doubles each of
        // them as an int.
        if (!read_number(args, i, b) || a == 0 || b == 0 || a > 1000 || b > 1000)
            return fail(line, "%%MIDI ratio needs two numbers");
        rhythm_.broken_num = static_cast<int>(a);
        rhythm_.broken_den = static_cast<int>(b);
    } else if (command == "channel") {
        if (!read_signed(args, v, negative)) return fail(line, "%%MIDI channel needs a number");
        voice_.channel = v == 10 ? PERCUSSION_CHANNEL : 0;
    }
    return true;
}

// I:propagate-accidentals; every other instruction is for typesetting.
void TuneEvents::instruction(std::string_view value) {
    value = trim(value);
    constexpr std::string_view PROPAGATE = "propagate-accidentals";
    // The name must be a whole word: a longer one that merely starts the same way is not this
    // setting.
    if (value.substr(0, PROPAGATE.size()) == PROPAGATE &&
        (value.size() == PROPAGATE.size() || is_space(value[PROPAGATE.size()])))
        propagation_setting(value.substr(PROPAGATE.size()));
}

// Sets the state the tune starts with and pushes no events itself, unlike body_field.
bool TuneEvents::header_field(char name, std::string_view value, int line) {
    switch (name) {
        case 'M': meter_field(value, voice_.meter); return true;
        case 'L': return length_field(value, line);
        // given is not needed here: a Q: with only a text leaves the starting tempo alone.
        case 'Q': {
            bool given;
            return tempo_field(value, line, voice_.ms_per_whole, given);
        }
        case 'V': return voice_field(value, line, true);
        case 'P': {
            // An order of parts; anything else (P:March) names the tune's part.
            if (facts_) read_parts_order(value, facts_->parts_order);
            return true;
        }
        case 'I': instruction(value); return true;
        case 'R': rhythm_field(value); return true;
        case 'm': return fail(line, "macros (m:) are not supported");
        default: return true;  // information for the reader, lyrics, symbols
    }
}

// V: has to come before the voice test, or a tune that had moved to another voice could never
// return to the first. I: and R: are likewise read in any voice.
bool TuneEvents::body_field(char name, std::string_view value, int line) {
    if (name == 'V') return voice_field(value, line, false);
    if (name == 'm') return fail(line, "macros (m:) are not supported");
    if (name == 'I') return instruction(value), true;
    if (name == 'R') return rhythm_field(value), true;
    if (!in_first_voice()) return true;
    switch (name) {
        case 'K': return key_field(value, line);
        case 'M': meter_field(value, voice_.meter); return true;
        case 'L': return length_field(value, line);
        case 'Q': {
            // Read into a local, so the starting tempo in voice_ stays as it is and the change
            // takes effect only where its event stands.
            Ratio tempo;
            bool given;
            if (!tempo_field(value, line, tempo, given)) return false;
            if (!given) return true;
            Event& e = fresh(EventKind::Tempo, line);
            e.ms_per_whole = tempo;
            push(e);
            return true;
        }
        case 'P': {
            value = trim(value);
            // Only the first character decides: A to Z makes a part event, anything else is passed
            // over without an error.
            if (value.empty() || value[0] < 'A' || value[0] > 'Z') return true;
            Event& e = fresh(EventKind::Part, line);
            e.part = value[0];
            push(e);
            return true;
        }
        default: return true;
    }
}

}  // namespace abc
