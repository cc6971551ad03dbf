#include "formats/abc_writer.h"

#include <map>
#include <numeric>
#include <utility>

namespace {

constexpr uint32_t UNIT_NOTE_UNITS = SCORE_UNITS_PER_QUARTER / 2;  // L:1/8
constexpr const char* MAJOR_KEYS[] = {"Gb", "Db", "Ab", "Eb", "Bb", "F", "C", "G", "D", "A", "E", "B", "F#"};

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
    out += std::to_string(60000 / QUARTER_NOTE_MS);
    out += '\n';
    out += std::string("K:") + MAJOR_KEYS[score.fifths + 6] + (score.bass_clef ? " clef=bass" : "") + "\n";

    const std::size_t bars_a_line = score.bar_units > 4 * SCORE_UNITS_PER_QUARTER ? 2 : 4;
    if (!score.bars.empty() && score.bars[0].repeat_start) out += "|:";
    for (std::size_t b = 0; b < score.bars.size(); ++b) {
        const ScoreBar& bar = score.bars[b];
        std::map<std::pair<int, int>, int> in_effect;  // alteration per letter and octave so far
        for (std::size_t i = 0; i < bar.notes.size(); ++i) {
            const ScoreNote& n = bar.notes[i];
            if (n.whole_bar_rest) {
                out += "Z";
            } else if (n.pitch == 0) {
                out += 'z';
                out += length_text(n.units);
            } else {
                const auto letter = std::make_pair(int{n.spelled.step}, int{n.spelled.octave});
                auto it = in_effect.find(letter);
                const int now = it != in_effect.end() ? it->second : key_alter(score.fifths, n.spelled.step);
                if (n.spelled.alter != now) out += accidental_text(n.spelled.alter);
                in_effect[letter] = n.spelled.alter;
                out += letter_text(n.spelled) + length_text(n.units);
                if (n.tie_start) out += '-';
            }
            const bool beamed_on = n.beam == Beam::Begin || n.beam == Beam::Continue;
            if (!beamed_on && i + 1 < bar.notes.size()) out += ' ';
        }
        out += bar_line_after(score, b);
        out += (b + 1) % bars_a_line == 0 || b + 1 == score.bars.size() ? "\n" : " ";
    }
    return out;
}
