#include "formats/score_layout.h"

#include <array>

namespace {

// The values a length is made of, longest first.
constexpr NoteValue VALUES[] = {{8, 0}, {7, 1}, {7, 0}, {6, 1}, {6, 0}, {5, 1}, {5, 0}, {4, 1},
                                {4, 0}, {3, 1}, {3, 0}, {2, 1}, {2, 0}, {1, 1}, {1, 0}, {0, 0}};

// Nearest 128th, halves up.
uint32_t units_at(uint64_t ms) { return static_cast<uint32_t>((2 * ms + SCORE_UNIT_MS) / (2 * SCORE_UNIT_MS)); }

struct Written {
    uint32_t start, end;  // units, as written
    uint8_t pitch;
};

struct RepeatMarks {
    uint32_t start, end;  // units, on bar lines
    uint16_t times;
};

// A stretch of steps: played once (times 1), or a part that play repeats
// `times` times in a row, of `length` steps from `first`.
struct Stretch {
    std::size_t first, length;
    uint16_t times;
};

// The stretches of play: a step that goes back in the song (to the note
// it played before, or earlier) starts a repeat of the notes since.
std::vector<Stretch> stretches_of(std::span<const PlayedNote> steps) {
    std::vector<Stretch> out;
    std::size_t plain_from = 0;
    auto pass_at = [&](std::size_t at, uint16_t from, std::size_t length) {
        if (at + length > steps.size()) return false;
        for (std::size_t k = 0; k < length; ++k)
            if (steps[at + k].entry != from + k) return false;
        return true;
    };
    for (std::size_t i = 1; i < steps.size(); ++i) {
        if (steps[i].entry > steps[i - 1].entry) continue;
        const uint16_t from = steps[i].entry;
        const std::size_t length = std::size_t{steps[i - 1].entry} - from + 1;
        if (i < plain_from + length || !pass_at(i - length, from, length)) continue;
        std::size_t next = i;
        uint16_t times = 1;
        while (times < UINT16_MAX && pass_at(next, from, length)) {
            next += length;
            ++times;
        }
        if (i - length > plain_from) out.push_back({plain_from, i - length - plain_from, 1});
        out.push_back({i - length, length, times});
        plain_from = next;
        i = next;  // the step at next carries on after the part
    }
    if (plain_from < steps.size()) out.push_back({plain_from, steps.size() - plain_from, 1});
    return out;
}

void add_written(std::vector<Written>& out, uint32_t start, uint32_t end, uint8_t pitch) {
    if (end <= start) return;  // rounds to nothing
    if (pitch == 0 && !out.empty() && out.back().pitch == 0 && out.back().end == start) {
        out.back().end = end;  // one rest, however many steps
        return;
    }
    out.push_back({start, end, pitch});
}

uint32_t beam_units_for(TimeSignature signature) {
    if (signature.denominator == 8 && signature.numerator % 3 == 0) return 3 * SCORE_UNITS_PER_QUARTER / 2;
    if (signature.denominator == 16 && signature.numerator % 3 == 0) return 3 * SCORE_UNITS_PER_QUARTER / 4;
    return SCORE_UNITS_PER_QUARTER;
}

void beam_bar(ScoreBar& bar, uint32_t group_units) {
    auto beamable = [&](const ScoreNote& n) {
        return n.pitch != 0 && !n.whole_bar_rest && n.value.log2 <= 4 &&
               n.start / group_units == (n.start + n.units - 1) / group_units;
    };
    std::size_t i = 0;
    while (i < bar.notes.size()) {
        if (!beamable(bar.notes[i])) {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < bar.notes.size() && beamable(bar.notes[j]) &&
               bar.notes[j].start / group_units == bar.notes[i].start / group_units)
            ++j;
        if (j - i >= 2) {
            bar.notes[i].beam = Beam::Begin;
            for (std::size_t k = i + 1; k + 1 < j; ++k) bar.notes[k].beam = Beam::Continue;
            bar.notes[j - 1].beam = Beam::End;
        }
        i = j;
    }
}

}  // namespace

Score lay_out_score(std::span<const PlayedNote> steps, TimeSignature signature,
                    const std::function<bool(uint16_t times)>& repeat_allowed) {
    Score score{};
    score.signature = signature;
    score.bar_units = signature.numerator * 4 * SCORE_UNITS_PER_QUARTER / signature.denominator;
    score.beam_units = beam_units_for(signature);
    const uint32_t bar = score.bar_units;

    // What is written, in units: played time less the passes that repeat
    // barlines stand for (whole bars, so the bar lines stay where they are).
    std::vector<Written> written;
    std::vector<RepeatMarks> repeats;
    uint32_t skipped = 0;
    auto write_steps = [&](std::size_t first, std::size_t count) {
        for (std::size_t k = first; k < first + count; ++k) {
            const PlayedNote& s = steps[k];
            add_written(written, units_at(s.start_ms) - skipped, units_at(uint64_t{s.start_ms} + s.length_ms) - skipped,
                        s.pitch);
        }
    };
    for (const Stretch& stretch : stretches_of(steps)) {
        if (stretch.times == 1) {
            write_steps(stretch.first, stretch.length);
            continue;
        }
        const PlayedNote& first = steps[stretch.first];
        const PlayedNote& last = steps[stretch.first + stretch.length - 1];
        const uint32_t start = units_at(first.start_ms);
        const uint32_t end = units_at(uint64_t{last.start_ms} + last.length_ms);
        if (end > start && start % bar == 0 && end % bar == 0 && repeat_allowed(stretch.times)) {
            write_steps(stretch.first, stretch.length);
            repeats.push_back({start - skipped, end - skipped, stretch.times});
            skipped += (end - start) * (stretch.times - 1);
        } else {
            write_steps(stretch.first, stretch.length * stretch.times);
        }
    }

    // Whole bars, the last one filled up with a rest.
    const uint32_t end = written.empty() ? 0 : written.back().end;
    const uint32_t bar_count = end == 0 ? 1 : (end + bar - 1) / bar;
    add_written(written, end, bar_count * bar, 0);
    score.bars.resize(bar_count);
    for (const RepeatMarks& r : repeats) {
        score.bars[r.start / bar].repeat_start = true;
        score.bars[r.end / bar - 1].repeat_times = r.times;
    }

    std::array<uint64_t, 12> durations{};
    std::size_t low = 0, high = 0;
    for (const Written& w : written) {
        if (w.pitch == 0) continue;
        durations[w.pitch % 12] += w.end - w.start;
        (w.pitch < 60 ? low : high) += 1;
    }
    score.fifths = key_for_durations(durations);
    score.bass_clef = low > high;

    uint8_t previous = 0;
    for (const Written& w : written) {
        const SpelledPitch spelled = w.pitch ? spell_pitch(w.pitch, previous, score.fifths) : SpelledPitch{};
        if (w.pitch) previous = w.pitch;
        bool tied_from_before = false;
        uint32_t at = w.start;
        while (at < w.end) {
            ScoreBar& into = score.bars[at / bar];
            const uint32_t bar_start = at / bar * bar;
            const uint32_t piece_end = w.end < bar_start + bar ? w.end : bar_start + bar;
            if (w.pitch == 0 && at == bar_start && piece_end == bar_start + bar) {
                into.notes.push_back({0, {}, 0, bar, {7, 0}, false, false, true, Beam::None});
                at = piece_end;
                continue;
            }
            while (at < piece_end) {
                NoteValue value = VALUES[std::size(VALUES) - 1];
                for (const NoteValue& v : VALUES)
                    if (v.units() <= piece_end - at) {
                        value = v;
                        break;
                    }
                ScoreNote note{w.pitch, spelled, at - bar_start, value.units(), value};
                if (w.pitch) {
                    note.tie_stop = tied_from_before;
                    note.tie_start = at + value.units() < w.end;
                    tied_from_before = true;
                }
                into.notes.push_back(note);
                at += value.units();
            }
        }
    }
    for (ScoreBar& b : score.bars) beam_bar(b, score.beam_units);
    return score;
}
