#include "formats/abc_writer.h"

#include <cmath>
#include <map>
#include <numeric>
#include <utility>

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

// Bar b as ABC text, and how wide it is to typeset, in notes.
std::string bar_text(const Score& score, std::size_t b, double& width) {
    const ScoreBar& bar = score.bars[b];
    BarAccidentals accidentals(score.fifths);
    std::string out;
    width = 1;  // the bar line
    for (std::size_t i = 0; i < bar.notes.size(); ++i) {
        const ScoreNote& n = bar.notes[i];
        width += 1;
        if (n.tuplet.start) {
            std::size_t count = 1;
            while (i + count < bar.notes.size() && !bar.notes[i + count - 1].tuplet.stop) ++count;
            out += tuplet_text(n.tuplet, count);
            width += 0.5;
        }
        if (n.whole_bar_rest) {
            out += "Z";
        } else if (n.pitch == 0) {
            out += 'z';
            out += length_text(n.value.units());
        } else {
            if (accidentals.needed(n.spelled)) {
                out += accidental_text(n.spelled.alter);
                width += 0.5;
            }
            out += letter_text(n.spelled) + length_text(n.value.units());
            if (n.tie_start) out += '-';
        }
        const bool beamed_on = n.beam == Beam::Begin || n.beam == Beam::Continue;
        if (!beamed_on && i + 1 < bar.notes.size()) out += ' ';
    }
    return out + bar_line_after(score, b);
}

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

    // Lines of as many bars as fit the width of a line.
    if (!score.bars.empty() && score.bars[0].repeat_start) out += "|:";
    double line_width = 0;
    for (std::size_t b = 0; b < score.bars.size(); ++b) {
        double width = 0;
        const std::string text = bar_text(score, b, width);
        if (b > 0) out += line_width > 0 && line_width + width > LINE_WIDTH ? "\n" : " ";
        if (line_width > 0 && line_width + width > LINE_WIDTH) line_width = 0;
        out += text;
        line_width += width;
    }
    return out + "\n";
}
