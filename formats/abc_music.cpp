// The music of a line, token by token: each kind of token has its handler,
// found in a table by the kind (formats/abc_tokens.h).
#include <string>

#include "formats/abc_events.h"
#include "formats/abc_syntax.h"

namespace abc {

// Indexed by the TokenKind's number, so the rows must stand in the order of that enum; a new kind
// needs its row at the same place. Each handler starts with i at its token and either moves i past
// it, ends the line by clearing in_music, or fails.
const TuneEvents::Handler TuneEvents::HANDLERS[TOKEN_KINDS] = {
    &TuneEvents::comment,       // Comment
    &TuneEvents::skip_one,      // Blank
    &TuneEvents::annotation,    // Annotation
    &TuneEvents::skip_over,     // Decoration
    &TuneEvents::grace,         // Grace
    &TuneEvents::dotted_bar,    // DottedBar
    &TuneEvents::tuplet,        // Tuplet
    &TuneEvents::overlay_open,  // OverlayOpen
    &TuneEvents::slur,          // Slur
    &TuneEvents::overlay,       // Overlay
    &TuneEvents::overlay_close, // OverlayClose
    &TuneEvents::tie,           // Tie
    &TuneEvents::broken,        // Broken
    &TuneEvents::inline_field,  // InlineField
    &TuneEvents::ending_token,  // Ending
    &TuneEvents::text_ending,   // TextEnding
    &TuneEvents::bar_token,     // Bar
    &TuneEvents::chord_token,   // Chord
    &TuneEvents::note_token,    // Note
    &TuneEvents::rest,          // Rest
    &TuneEvents::bar_rest,      // BarRest
    &TuneEvents::spacer,        // Spacer
    &TuneEvents::skip_one,      // DecorationSign
    &TuneEvents::unknown,       // Unknown
};

// Handles one step of the current line and returns, so the caller repeats it while in_music holds.
// Progress lives in place_, not in locals.
void TuneEvents::music_token() {
    const LineText s(text_, place_.line.begin, place_.line.size);
    // A reference, so that what a handler does to i is still there at the next call.
    std::size_t& i = place_.i;
    if (i >= s.size() || failed_) {
        place_.in_music = false;
        return;
    }
    const std::size_t before = i;
    // The order matters: a comment ends the line in any voice, another voice's music must not
    // reach the handlers that push events, and overlay music is passed over before the table is
    // consulted.
    if (s[i] == '%') comment(s, i, place_.line_no);
    else if (!in_first_voice()) other_voice(s, i, place_.line_no);
    else if (place_.overlay == Overlay::ToBar || place_.overlay == Overlay::ToClose) in_overlay(s, i, place_.line_no);
    else (this->*HANDLERS[static_cast<std::size_t>(token_at(s, i))])(s, i, place_.line_no);
    // The extra 1 charges even a step that does not move i, and the comparison keeps the unsigned
    // difference from wrapping.
    if (work_) work_->bytes += (i > before ? i - before : 0) + 1;
}

// The length is checked before the copy, so an overlong field is refused without being copied.
bool TuneEvents::inline_value(const LineText& s, std::size_t from, std::size_t to, int line, std::string& value) {
    if (to - from > FIELD_LIMIT) return fail(line, FIELD_TOO_LONG);
    value = s.copy(from, to - from);
    return true;
}

// Only an inline voice change matters in another voice's music.
void TuneEvents::other_voice(const LineText& s, std::size_t& i, int line) {
    // Jumps straight to the next voice change, or gives up the rest of the line if there is none.
    // After "[V:1]" i stands behind the bracket, and the next music_token() reads on as whichever
    // voice is then current.
    const std::size_t at = s.find("[V:", i);
    if (at == LineText::npos) {
        place_.in_music = false;
        i = s.size();
        return;
    }
    const std::size_t close = s.find(']', at);
    std::string value;
    if (close == LineText::npos) fail(line, "an inline field is not closed with ]");
    else if (inline_value(s, at + 3, close, line, value) && voice_field(value, line, false)) i = close + 1;
}

// i stays where it is; clearing in_music is what ends the line.
void TuneEvents::comment(const LineText&, std::size_t&, int) { place_.in_music = false; }

void TuneEvents::skip_one(const LineText&, std::size_t& i, int) { ++i; }

// A decoration !trill! or +trill+; a lone ! is an old line break.
void TuneEvents::skip_over(const LineText& s, std::size_t& i, int) { i = skip_token(s, i, TokenKind::Decoration); }

// The text is dropped. The search starts one past i, or it would find the opening quote itself.
void TuneEvents::annotation(const LineText& s, std::size_t& i, int line) {
    const std::size_t close = s.find('"', i + 1);
    if (close == LineText::npos) fail(line, "a chord symbol or annotation is not closed");
    else i = close + 1;
}

// Passed over whole, so grace notes make no events and take no time from the notes around them.
void TuneEvents::grace(const LineText& s, std::size_t& i, int line) {
    const std::size_t close = s.find('}', i);
    if (close == LineText::npos) fail(line, "grace notes are not closed with }");
    else i = close + 1;
}

// Steps over the dot; the rest is read as an ordinary bar line.
void TuneEvents::dotted_bar(const LineText& s, std::size_t& i, int line) {
    ++i;
    bar(s, i, line);
}

// Reads (p:q:r, meaning p notes in the time of q, for the next r notes. A q or r of 0 stands for
// one left out.
void TuneEvents::tuplet(const LineText& s, std::size_t& i, int line) {
    ++i;
    int64_t p, q = 0, r = 0;
    read_number(s, i, p);
    if (i < s.size() && s[i] == ':') {
        ++i;
        read_number(s, i, q);
        if (i < s.size() && s[i] == ':') {
            ++i;
            read_number(s, i, r);
        }
    }
    // Must come before the table lookup below, which has room only for indexes up to 9.
    if (p < 2 || p > 9) {
        fail(line, "the tuplet (" + std::to_string(p) + " is not supported");
        return;
    }
    if (q == 0) {
        const Meter& m = voice_.meter;
        const bool compound = !m.free && m.numerator % 3 == 0 && m.numerator > 3;
        // Indexed by p. A 0 leaves the choice to the meter, so (5 is 5 in the time of 3 in 6/8 but
        // of 2 in 4/4; 3/4 does not count as compound.
        static constexpr int IN_THE_TIME_OF[10] = {0, 0, 3, 2, 3, 0, 2, 0, 3, 0};
        q = IN_THE_TIME_OF[p] != 0 ? IN_THE_TIME_OF[p] : compound ? 3 : 2;
    }
    // A plain (3 covers 3 notes, each at 2/3 of its length; (3:2:4 covers 4 notes at the same
    // factor.
    rhythm_.tuplet_left = static_cast<int>(r == 0 ? p : r);
    rhythm_.tuplet_factor = make(q, p);
}

// (& opens a stretch whose first part is this voice's; a second (& within
// it, or one after its overlay, is no more than a slur.
void TuneEvents::overlay_open(const LineText&, std::size_t& i, int) {
    if (place_.overlay == Overlay::None) place_.overlay = Overlay::Opened;
    i += 2;
}

// &) closes the stretch (its overlay was passed over by in_overlay).
void TuneEvents::overlay_close(const LineText&, std::size_t& i, int) {
    place_.overlay = Overlay::None;
    i += 2;
}

// The overlay's music, token by token, to the bar line that ends it (which
// is this voice's again) or to &).
void TuneEvents::in_overlay(const LineText& s, std::size_t& i, int line) {
    const TokenKind kind = token_at(s, i);
    const bool to_bar = place_.overlay == Overlay::ToBar;
    // The bar line goes through its usual handler after the overlay is ended, so its repeats and
    // endings still count for this voice.
    if (to_bar && (kind == TokenKind::Bar || kind == TokenKind::DottedBar)) {
        place_.overlay = Overlay::None;
        (this->*HANDLERS[static_cast<std::size_t>(kind)])(s, i, line);
    } else if (!to_bar && kind == TokenKind::OverlayClose) {
        overlay_close(s, i, line);
    } else if (kind == TokenKind::Comment) {
        comment(s, i, line);
    } else {
        // Everything else is skipped without a handler, inline fields included. In a stretch that
        // runs to &) this goes for bar lines too.
        i = skip_token(s, i, kind);
    }
}

// A slur, perhaps with its direction: (' (,
void TuneEvents::slur(const LineText& s, std::size_t& i, int) {
    ++i;
    if (i < s.size() && (s[i] == '\'' || s[i] == ',')) ++i;
}

// After (& the overlay lasts until &), across bar lines if need be; a lone & lasts only to the
// next bar line.
void TuneEvents::overlay(const LineText&, std::size_t& i, int) {
    place_.overlay = place_.overlay == Overlay::Opened ? Overlay::ToClose : Overlay::ToBar;
    ++i;
}

// Works on the note read last, which is still held back and can be changed. After a rest, or with
// nothing held, the sign is skipped without effect.
void TuneEvents::tie(const LineText& s, std::size_t& i, int) {
    if (held_.has && held_.note.kind == EventKind::Note) {
        for (ToneGroup& g : held_.note.groups) g.tied = true;
        carried_.all_tied = true;
    }
    ++i;
    if (i < s.size() && (s[i] == '\'' || s[i] == ',')) ++i;  // the tie's direction
}

// Changes the lengths on both sides of the sign: the held note at once, and the one to come
// through pending_factor.
void TuneEvents::broken(const LineText& s, std::size_t& i, int line) {
    const char c = s[i];
    int count = 0;
    while (i < s.size() && s[i] == c) ++count, ++i;
    if (count > 3) {
        fail(line, "a broken rhythm of more than three " + std::string(1, c) + " is not supported");
        return;
    }
    // Without a held event there is no length to change.
    if (!held_.has) {
        fail(line, "a broken rhythm " + std::string(1, c) + " without a note before it");
        return;
    }
    Ratio longer, shorter;
    // The two factors always add up to 2, so a pair of equal notes keeps its total length. One
    // sign uses the %%MIDI ratio: 3 to 1 gives 3/2 and 1/2. Two signs give 7/4 and 1/4, three give
    // 15/8 and 1/8, whatever the ratio.
    if (count == 1) {
        const int a = rhythm_.broken_num, b = rhythm_.broken_den;
        longer = make(2 * a, a + b);
        shorter = make(2 * b, a + b);
    } else {
        const int64_t den = int64_t{1} << count;
        longer = make(2 * den - 1, den);
        shorter = make(1, den);
    }
    held_.note.length = held_.note.length * (c == '>' ? longer : shorter);
    rhythm_.pending_factor = c == '>' ? shorter : longer;
}

// The field's letter is at i + 1 and its value starts after the colon, at i + 3. i moves on only
// when the field was accepted.
void TuneEvents::inline_field(const LineText& s, std::size_t& i, int line) {
    const std::size_t close = s.find(']', i);
    std::string value;
    if (close == LineText::npos) fail(line, "an inline field is not closed with ]");
    else if (inline_value(s, i + 3, close, line, value) && body_field(s[i + 1], value, line)) i = close + 1;
}

void TuneEvents::ending_token(const LineText& s, std::size_t& i, int line) {
    ++i;
    ending(s, i, line);
}

// Refused outright, since an ending event can only hold pass numbers.
void TuneEvents::text_ending(const LineText&, std::size_t&, int line) {
    fail(line, "an ending with a text label is not supported");
}

void TuneEvents::bar_token(const LineText& s, std::size_t& i, int line) { bar(s, i, line); }

void TuneEvents::chord_token(const LineText& s, std::size_t& i, int line) { chord(s, i, line); }

// note() parses the text and gives a multiplier of the unit length: with L:1/8 a multiplier of 2
// makes a quarter. The event then goes through add_sounding(), as rests do.
void TuneEvents::note_token(const LineText& s, std::size_t& i, int line) {
    Tone tone{};
    Ratio multiplier;
    if (!note(s, i, line, false, tone, multiplier)) return;
    Event& e = fresh(EventKind::Note, line);
    e.channel = voice_.channel;
    e.groups.push_back({tone.pitch, 1, tone.tie});
    e.length = voice_.unit * multiplier;
    mark_eighth(tone, e);
    add_sounding(e);
    // Keeps the tone just added; its last value is the pitch when the note is tied and 0
    // otherwise.
    carried_.one = {tone.where, tone.pitch, tone.tie, tone.tie ? tone.pitch : 0};
    carried_.has_one = true;
}

void TuneEvents::rest(const LineText& s, std::size_t& i, int line) {
    ++i;
    Event& e = fresh(EventKind::Rest, line);
    e.length = voice_.unit * read_multiplier(s, i);
    add_sounding(e);
}

// Counts in bars, not in unit lengths, so L: has no influence on it.
void TuneEvents::bar_rest(const LineText& s, std::size_t& i, int line) {
    ++i;
    int64_t bars = 1;
    read_number(s, i, bars);
    // Without a meter, a bar of 4/4 (as abc2midi counts it).
    Event& e = fresh(EventKind::Rest, line);
    // A rest of 4 bars in 3/4 lasts 3 whole notes. The bar count starts at 1 for a rest without a
    // number.
    e.length = (voice_.meter.free ? Ratio{1, 1} : voice_.meter.length) * whole(bars);
    add_sounding(e);
}

// Makes no event and takes no time; the number is read only to get past it.
void TuneEvents::spacer(const LineText& s, std::size_t& i, int) {
    ++i;
    int64_t ignored;
    read_number(s, i, ignored);
}

void TuneEvents::unknown(const LineText& s, std::size_t& i, int line) {
    fail(line, std::string("'") + s[i] + "' is not understood here");
}

// Reads a list such as 1,3-4 into a bit mask with bit k set for pass k, here 2 + 8 + 16 = 26.
bool TuneEvents::ending(const LineText& s, std::size_t& i, int line) {
    uint32_t passes = 0;
    for (;;) {
        int64_t from, to;
        if (!read_number(s, i, from)) break;
        to = from;
        // A hyphen makes a range only if a digit follows; otherwise it is left for the next token.
        if (i + 1 < s.size() && s[i] == '-' && is_digit(s[i + 1])) {
            ++i;
            read_number(s, i, to);
        }
        // Pass 31 is the highest bit of the 32-bit mask; a greater number would shift out of
        // range.
        if (from < 1 || to > 31 || to < from)
            return fail(line, "an ending for pass " + std::to_string(to) + " is not supported");
        for (int64_t k = from; k <= to; ++k) passes |= 1u << k;
        // The list goes on only if a digit follows the separator, so in "1." the dot is not
        // consumed.
        if (i + 1 >= s.size() || (s[i] != ',' && s[i] != '.') || !is_digit(s[i + 1])) break;
        ++i;
    }
    Event& e = fresh(EventKind::Ending, line);
    e.passes = passes;
    push(e);
    return true;
}

// Scans the signs in the fixed order bracket, colons, pipes, bracket, colons, then pushes one Bar
// event for all of them, however many pipes there are.
bool TuneEvents::bar(const LineText& s, std::size_t& i, int line) {
    Event& e = fresh(EventKind::Bar, line);
    std::size_t j = i;
    bool thick_start = false;
    if (s[j] == '[') thick_start = true, ++j;  // [| or [|]
    int colons_before = 0, pipes = 0, colons_after = 0;
    while (j < s.size() && s[j] == ':') ++colons_before, ++j;
    while (j < s.size() && s[j] == '|') ++pipes, ++j;
    const bool closing_bracket = pipes > 0 && j < s.size() && s[j] == ']';
    if (closing_bracket) ++j;
    while (j < s.size() && s[j] == ':') ++colons_after, ++j;
    if (pipes == 0) {
        // :: ends a repeat and starts one; a lone colon is a dashed bar line.
        if (colons_before >= 2) e.repeat_end = e.repeat_start = true;
    } else {
        // So :| ends a repeat, |: starts one and :|: does both. |] marks the end, but [|] does
        // not, as it also opened with a bracket.
        e.repeat_end = colons_before > 0;
        e.repeat_start = colons_after > 0;
        e.end_bar = closing_bracket && !thick_start;
    }
    i = j;
    // Accidentals written on notes hold only up to the bar line.
    voice_.bar_accidentals.clear();
    push(e);
    // An ending that follows at once: |1 :|2 |[1
    if (i < s.size() && is_digit(s[i])) return ending(s, i, line);
    // The Bar event is already pushed, so the Ending event always follows the bar line it belongs
    // to. Only the bracket is stepped over; ending() starts at the digit.
    if (i + 1 < s.size() && s[i] == '[' && is_digit(s[i + 1])) {
        ++i;
        return ending(s, i, line);
    }
    return true;
}

}  // namespace abc
