#include "formats/abc_writer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t UNIT_NOTE_UNITS = SCORE_UNITS_PER_QUARTER / 2;  // L:1/8
constexpr const char* MAJOR_KEYS[] = {"Gb", "Db", "Ab", "Eb", "Bb", "F", "C", "G", "D", "A", "E", "B", "F#"};
constexpr const char* MINOR_KEYS[] = {"Ebm", "Bbm", "Fm", "Cm", "Gm", "Dm", "Am", "Em", "Bm", "F#m", "C#m", "G#m", "D#m"};
// What a line of abcm2ps's page holds, in notes (a bar line counts as one,
// an accidental or a tuplet's mark as half).
constexpr double LINE_WIDTH = 28;

// Strings are put together by appending: GCC 12 at -O3 takes
// "literal" + std::string for an overlapping copy (-Wrestrict).
std::string length_text(uint32_t units) {
    const uint32_t g = std::gcd(units, UNIT_NOTE_UNITS);
    const uint32_t num = units / g, den = UNIT_NOTE_UNITS / g;
    std::string out;
    if (num != 1) out += std::to_string(num);
    if (den != 1) out += '/';
    if (den > 2) out += std::to_string(den);
    return out;
}

std::string letter_text(const SpelledPitch& p) {
    std::string out(1, "CDEFGAB"[p.step]);
    if (p.octave >= 5) {
        out[0] = static_cast<char>(out[0] - 'A' + 'a');
        out.append(static_cast<std::size_t>(p.octave - 5), '\'');
    } else {
        out.append(static_cast<std::size_t>(4 - p.octave), ',');
    }
    return out;
}

// The accidentals of one bar as two kinds of reader take them: one for
// which an accidental holds for its letter in its octave only, and one for
// which it holds for the letter in every octave (the ABC 2.1 default that
// abc2midi plays). A note gets an accidental wherever either reader would
// otherwise play another alteration, so that both play the same pitches.
class BarAccidentals {
public:
    explicit BarAccidentals(int8_t fifths) : fifths_(fifths) {}
    bool needed(const SpelledPitch& p) {
        const auto octave = octave_.find({p.step, p.octave});
        const auto letter = letter_.find(p.step);
        const int key = key_alter(fifths_, p.step);
        const int per_octave = octave != octave_.end() ? octave->second : key;
        const int per_letter = letter != letter_.end() ? letter->second : key;
        if (p.alter == per_octave && p.alter == per_letter) return false;
        octave_[{p.step, p.octave}] = p.alter;
        letter_[p.step] = p.alter;
        return true;
    }

private:
    int8_t fifths_;
    std::map<std::pair<int, int>, int> octave_;
    std::map<int, int> letter_;
};

const char* accidental_text(int alter) { return alter > 0 ? "^" : alter < 0 ? "_" : "="; }

// The bar line after bar b: a repeat's end, the next one's start, both, or
// a plain or final bar line.
std::string bar_line_after(const Score& score, std::size_t b) {
    const bool ends = score.bars[b].repeat_times != 0;
    const bool last = b + 1 == score.bars.size();
    const bool starts = !last && score.bars[b + 1].repeat_start;
    if (ends && starts) return "::";
    if (ends) return ":|";
    if (starts) return "|:";
    return last ? "|]" : "|";
}

// How to open a tuplet of `count` notes: (3 for three in the time of two,
// (p:q:r otherwise.
std::string tuplet_text(const Tuplet& t, std::size_t count) {
    if (t.actual == 3 && t.normal == 2 && count == 3) return "(3";
    std::string out = "(";
    out += std::to_string(t.actual);
    out += ':';
    out += std::to_string(t.normal);
    out += ':';
    out += std::to_string(count);
    return out;
}

// A note or rest as ABC text (its tuplet's mark before it, the space that
// ends a beam after it), how wide it is to typeset, in notes, and whether
// a line may end after it (not inside a beam or a tuplet).
struct Piece {
    std::string text;
    double width;
    double natural;  // its width at abcm2ps's spacing before a line is stretched, in eighths
    bool breaks;     // a line may end after it
    bool may_break;  // ... or, breaking a beam, where a line must
};

// How wide abcm2ps spaces a note before it stretches the line, in
// eighths: as the square root of its length, within bounds.
double natural_width(const ScoreNote& n) {
    if (n.whole_bar_rest) return 2;
    return std::clamp(std::sqrt(n.value.units() / double(UNIT_NOTE_UNITS)), 0.45, 2.0);
}

// Bar b as pieces, its bar line in the last one.
std::vector<Piece> bar_pieces(const Score& score, std::size_t b) {
    const ScoreBar& bar = score.bars[b];
    BarAccidentals accidentals(score.fifths);
    std::vector<Piece> out;
    bool in_tuplet = false;
    for (std::size_t i = 0; i < bar.notes.size(); ++i) {
        const ScoreNote& n = bar.notes[i];
        Piece piece{"", 1, natural_width(n), false, false};
        if (n.tuplet.start) {
            std::size_t count = 1;
            while (i + count < bar.notes.size() && !bar.notes[i + count - 1].tuplet.stop) ++count;
            piece.text += tuplet_text(n.tuplet, count);
            piece.width += 0.5;
            in_tuplet = true;
        }
        if (n.whole_bar_rest) {
            piece.text += "Z";
        } else if (n.pitch == 0) {
            piece.text += 'z';
            piece.text += length_text(n.value.units());
        } else {
            if (accidentals.needed(n.spelled)) {
                piece.text += accidental_text(n.spelled.alter);
                piece.width += 0.5;
            }
            piece.text += letter_text(n.spelled) + length_text(n.value.units());
            if (n.tie_start) piece.text += '-';
        }
        if (n.tuplet.stop) in_tuplet = false;
        const bool beamed_on = n.beam == Beam::Begin || n.beam == Beam::Continue;
        piece.breaks = !beamed_on && !in_tuplet;
        piece.may_break = !in_tuplet;
        if (!beamed_on && i + 1 < bar.notes.size()) piece.text += ' ';
        out.push_back(std::move(piece));
    }
    out.back().text += bar_line_after(score, b);
    out.back().width += 1;
    out.back().natural += 0.5;
    out.back().breaks = out.back().may_break = true;
    return out;
}

// The tune's lines: as many bars a line as fit it; where the next bar
// does not fit a line that is not yet full enough (bars of many short
// notes, which abcm2ps spaces closely), the line is filled up with its
// first notes, so that abcm2ps need not stretch any line too far.
class Lines {
public:
    explicit Lines(std::string& out) : out_(out) {}
    void add_bar(const std::vector<Piece>& bar) {
        double width = 0;
        for (const Piece& p : bar) width += p.width;
        if (width_ > 0 && width_ + width > LINE_WIDTH && full()) end_line();  // at the bar line
        for (std::size_t i = 0; i < bar.size(); ++i) {
            double group = 0;  // up to where a line may end
            for (std::size_t j = i; j < bar.size(); ++j) {
                group += bar[j].width;
                if (bar[j].breaks) break;
            }
            if (width_ > 0 && ends_before(bar, i, group)) end_line();
            if (i == 0 && width_ > 0) out_ += ' ';
            out_ += bar[i].text;
            width_ += bar[i].width;
            natural_ += bar[i].natural;
        }
    }

private:
    static constexpr double NATURAL_ENOUGH = 16;  // abcm2ps finds a line of 12 eighths underfull
    bool full() const { return natural_ >= NATURAL_ENOUGH; }
    // Whether the line ends before piece i of a bar, the pieces up to the
    // next place to end a line `group` wide: before a group that does not
    // fit a line full enough; inside one (a beam broken, never a tuplet)
    // where the next piece does not fit.
    bool ends_before(const std::vector<Piece>& bar, std::size_t i, double group) const {
        const bool at_break = i == 0 || bar[i - 1].breaks;
        if (at_break && width_ + group > LINE_WIDTH && full()) return true;
        return width_ + bar[i].width > LINE_WIDTH && (i == 0 || bar[i - 1].may_break);
    }
    void end_line() {
        while (!out_.empty() && out_.back() == ' ') out_.pop_back();
        out_ += '\n';
        width_ = natural_ = 0;
    }
    std::string& out_;
    double width_ = 0, natural_ = 0;
};

}  // namespace

std::string write_abc(const Score& score, std::string_view title) {
    std::string clean;
    for (char c : title)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) clean += c;
    std::string out = "X:1\nT:";
    out += clean;
    out += "\nM:";
    out += std::to_string(score.signature.numerator);
    out += '/';
    out += std::to_string(score.signature.denominator);
    out += "\nL:1/8\nQ:1/4=";
    out += std::to_string(std::lround(60000 / score.quarter_ms));
    out += "\nK:";
    out += score.minor ? MINOR_KEYS[score.fifths + 6] : MAJOR_KEYS[score.fifths + 6];
    out += score.bass_clef ? " clef=bass\n" : "\n";

    if (!score.bars.empty() && score.bars[0].repeat_start) out += "|:";
    Lines lines(out);
    for (std::size_t b = 0; b < score.bars.size(); ++b) lines.add_bar(bar_pieces(score, b));
    return out + "\n";
}
