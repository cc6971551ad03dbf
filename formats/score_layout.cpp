#include "formats/score_layout.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The values a length is made of, longest first.
constexpr NoteValue VALUES[] = {{8, 0}, {7, 1}, {7, 0}, {6, 1}, {6, 0}, {5, 1}, {5, 0}, {4, 1},
                                {4, 0}, {3, 1}, {3, 0}, {2, 1}, {2, 0}, {1, 1}, {1, 0}, {0, 0}};

struct Written {
    uint32_t start, end;  // units, as written
    uint8_t pitch;
};

// A tuplet's grid: notes of `note` units in a group of `span` units.
struct Grid {
    uint32_t span, note;
    uint8_t actual, normal;
};

constexpr Grid TUPLET_GRIDS[] = {{960, 320, 3, 2}, {480, 160, 3, 2}, {480, 96, 5, 4}, {240, 80, 3, 2}};
constexpr uint32_t TUPLET_TOLERANCE = 3;

// A group of a tuplet grid, from `start` to `end`.
struct Window {
    uint32_t start, end;
    const Grid* grid;
};

uint64_t nearest(uint64_t u, uint64_t step) { return (u + step / 2) / step * step; }  // halves up
uint64_t distance(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }

// The unit nearest to a time of play in ms.
class Units {
public:
    explicit Units(double quarter_ms) : ms_per_unit_(quarter_ms / SCORE_UNITS_PER_QUARTER) {}
    uint64_t at(uint64_t ms) const { return static_cast<uint64_t>(std::floor(static_cast<double>(ms) / ms_per_unit_ + 0.5)); }

private:
    double ms_per_unit_;
};

// The nearest 128th, or the nearest note of a tuplet grid of the bar when
// that is within the tolerance and nearer.
uint32_t snapped(uint64_t u, uint32_t bar) {
    const uint64_t bar_start = u / bar * bar;
    uint64_t best = nearest(u, SCORE_128TH_UNITS);
    for (const Grid& g : TUPLET_GRIDS) {
        const uint64_t t = bar_start + nearest(u - bar_start, g.note);
        if (distance(u, t) <= TUPLET_TOLERANCE && distance(u, t) < distance(u, best)) best = t;
    }
    return static_cast<uint32_t>(best);
}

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

// The groups that are tuplets: in each bar, each group of a grid (on its
// own beat, larger groups first) with a boundary inside that is off the
// 128ths and every boundary inside on the grid.
std::vector<Window> tuplet_windows(const std::vector<Written>& written, uint32_t bar) {
    std::vector<uint32_t> bounds;
    for (const Written& w : written)
        for (uint32_t x : {w.start, w.end})
            if (x % SCORE_128TH_UNITS != 0) bounds.push_back(x);
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    std::vector<uint32_t> all;
    for (const Written& w : written) all.insert(all.end(), {w.start, w.end});
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());

    std::vector<Window> out;
    for (std::size_t k = 0; k < bounds.size();) {
        const uint32_t bar_start = bounds[k] / bar * bar;
        const std::size_t before = out.size();
        for (const Grid& g : TUPLET_GRIDS)
            for (uint32_t w = bar_start; w + g.span <= bar_start + bar; w += g.span) {
                bool taken = false;
                for (std::size_t i = before; i < out.size(); ++i) taken = taken || (w < out[i].end && out[i].start < w + g.span);
                auto first = std::upper_bound(all.begin(), all.end(), w);
                auto last = std::lower_bound(first, all.end(), w + g.span);
                const bool off = std::any_of(first, last, [](uint32_t x) { return x % SCORE_128TH_UNITS != 0; });
                const bool on = std::all_of(first, last, [&](uint32_t x) { return (x - w) % g.note == 0; });
                if (!taken && off && on) out.push_back({w, w + g.span, &g});
            }
        std::sort(out.begin() + static_cast<std::ptrdiff_t>(before), out.end(),
                  [](const Window& x, const Window& y) { return x.start < y.start; });
        while (k < bounds.size() && bounds[k] < bar_start + bar) ++k;
    }
    return out;
}

// The window that holds `x` strictly inside, or null.
const Window* window_around(const std::vector<Window>& windows, uint32_t x) {
    auto it = std::upper_bound(windows.begin(), windows.end(), x, [](uint32_t v, const Window& w) { return v < w.start; });
    if (it == windows.begin()) return nullptr;
    --it;
    return x > it->start && x < it->end ? &*it : nullptr;
}

// The steps at their nearest points of the grids (unrounded units in), as
// tuplet_windows first takes them.
std::vector<Written> snapped_steps(const std::vector<Written>& raw, uint32_t bar) {
    std::vector<Written> out;
    out.reserve(raw.size());
    for (const Written& w : raw) out.push_back({snapped(w.start, bar), snapped(w.end, bar), w.pitch});
    return out;
}

// What is written: each boundary at its nearest point of the grids where
// that is a 128th or inside a tuplet, otherwise at the nearest 128th.
std::vector<Written> on_the_grids(const std::vector<Written>& raw, const std::vector<Window>& windows, uint32_t bar) {
    auto fix = [&](uint32_t x) {
        const uint32_t s = snapped(x, bar);
        if (s % SCORE_128TH_UNITS == 0 || window_around(windows, s)) return s;
        return static_cast<uint32_t>(nearest(x, SCORE_128TH_UNITS));
    };
    std::vector<Written> out;
    for (const Written& w : raw) add_written(out, fix(w.start), fix(w.end), w.pitch);
    return out;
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

// How far a piece of a note from `at` may go, up to `end`, in compound
// time: from a beat, whole beats (a dotted quarter, a dotted half, a
// dotted whole) where one fits; otherwise no further than the next beat,
// so that the beats stay in sight (A3-A2 in 6/8, not A4-A).
uint32_t compound_piece(const Score& score, uint32_t at, uint32_t end) {
    const uint32_t beat = score.beam_units;
    if (beat == SCORE_UNITS_PER_QUARTER) return end - at;  // simple time
    const uint32_t into = (at % score.bar_units) % beat;
    if (into != 0 || end - at < beat) return std::min(end - at, beat - into);
    const uint32_t beats = (end - at) / beat;
    return beats >= 4 ? 4 * beat : beats >= 2 ? 2 * beat : beat;
}

// The pieces of one written note or rest, bar by bar: a whole-bar rest, the
// longest values that fit, and in a tuplet its notes' written values.
void write_pieces(Score& score, const Written& w, const SpelledPitch& spelled, const std::vector<Window>& windows) {
    const uint32_t bar = score.bar_units;
    bool tied_from_before = false;
    uint32_t at = w.start;
    while (at < w.end) {
        ScoreBar& into = score.bars[at / bar];
        const uint32_t bar_start = at / bar * bar;
        const uint32_t piece_end = std::min(w.end, bar_start + bar);
        if (w.pitch == 0 && at == bar_start && piece_end == bar_start + bar) {
            into.notes.push_back({0, {}, 0, bar, {7, 0}, false, false, true, Beam::None, {}});
            at = piece_end;
            continue;
        }
        // Up to the end of the tuplet that holds `at`, or to the next one.
        auto next = std::upper_bound(windows.begin(), windows.end(), at, [](uint32_t v, const Window& x) { return v < x.end; });
        const Window* in = next != windows.end() && next->start <= at ? &*next : nullptr;
        uint32_t region_end = piece_end;
        if (in) region_end = std::min(region_end, in->end);
        else if (next != windows.end()) region_end = std::min(region_end, next->start);
        const uint32_t actual = in ? in->grid->actual : 1, normal = in ? in->grid->normal : 1;
        while (at < region_end) {
            const uint32_t written_left =
                (in ? region_end - at : compound_piece(score, at, region_end)) * actual / normal;
            NoteValue value = VALUES[std::size(VALUES) - 1];
            for (const NoteValue& v : VALUES)
                if (v.units() <= written_left) {
                    value = v;
                    break;
                }
            const uint32_t units = value.units() * normal / actual;
            ScoreNote note{w.pitch, spelled, at - bar_start, units, value};
            if (in) note.tuplet = {in->grid->actual, in->grid->normal, at == in->start, false};
            if (w.pitch) {
                note.tie_stop = tied_from_before;
                note.tie_start = at + units < w.end;
                tied_from_before = true;
            }
            into.notes.push_back(note);
            at += units;
        }
    }
}

// A tuplet whose notes are split among other notes keeps its bracket on
// its first and last note.
void mark_tuplets(ScoreBar& bar) {
    for (std::size_t i = 0; i < bar.notes.size(); ++i) {
        Tuplet& t = bar.notes[i].tuplet;
        if (t.actual == 0) continue;
        const bool follows = i > 0 && bar.notes[i - 1].tuplet.actual != 0 && !t.start;
        const bool followed = i + 1 < bar.notes.size() && bar.notes[i + 1].tuplet.actual != 0 && !bar.notes[i + 1].tuplet.start;
        t.start = !follows;
        t.stop = !followed;
    }
}

// The key and whether the music is in its relative minor: it ends on the
// minor's tonic, or, ending on neither tonic, dwells on the minor's longer.
void choose_key(Score& score, const std::vector<Written>& written) {
    std::array<uint64_t, 12> durations{};
    std::size_t low = 0, high = 0;
    int last = -1;
    for (const Written& w : written) {
        if (w.pitch == 0) continue;
        durations[w.pitch % 12] += w.end - w.start;
        (w.pitch < 60 ? low : high) += 1;
        last = w.pitch % 12;
    }
    score.fifths = key_for_durations(durations);
    score.bass_clef = low > high;
    const int major = ((7 * score.fifths) % 12 + 12) % 12, minor = (major + 9) % 12;
    score.minor = last == minor || (last != major && durations[minor] > durations[major]);
}

// What is written, in units from the first bar line before the music
// (`shift` units before it): played time less the passes that repeat
// barlines stand for (whole bars, so the bar lines stay where they are).
struct Unrolled {
    std::vector<Written> raw;  // unrounded
    std::vector<RepeatMarks> repeats;
};

Unrolled written_steps(std::span<const PlayedNote> steps, const Units& units, uint32_t bar, uint32_t shift,
                       const std::function<bool(uint16_t times)>& repeat_allowed) {
    Unrolled out;
    uint64_t skipped = 0;
    auto shifted = [&](uint64_t ms) { return units.at(ms) + shift; };
    auto at = [&](uint64_t ms) { return static_cast<uint32_t>(shifted(ms) - skipped); };
    auto write_steps = [&](std::size_t first, std::size_t count) {
        for (std::size_t k = first; k < first + count; ++k) {
            const PlayedNote& s = steps[k];
            out.raw.push_back({at(s.start_ms), at(uint64_t{s.start_ms} + s.length_ms), s.pitch});
        }
    };
    for (const Stretch& stretch : stretches_of(steps)) {
        if (stretch.times == 1) {
            write_steps(stretch.first, stretch.length);
            continue;
        }
        const PlayedNote& first = steps[stretch.first];
        const PlayedNote& last = steps[stretch.first + stretch.length - 1];
        const uint64_t start = snapped(shifted(first.start_ms), bar);
        const uint64_t end = snapped(shifted(uint64_t{last.start_ms} + last.length_ms), bar);
        if (end > start && start % bar == 0 && end % bar == 0 && repeat_allowed(stretch.times)) {
            write_steps(stretch.first, stretch.length);
            out.repeats.push_back(
                {static_cast<uint32_t>(start - skipped), static_cast<uint32_t>(end - skipped), stretch.times});
            skipped += (end - start) * (stretch.times - 1);
        } else {
            write_steps(stretch.first, stretch.length * stretch.times);
        }
    }
    return out;
}

}  // namespace

Score lay_out_score(std::span<const PlayedNote> steps, const Meter& meter,
                    const std::function<bool(uint16_t times)>& repeat_allowed) {
    Score score{};
    score.signature = meter.signature;
    score.quarter_ms = meter.quarter_ms;
    score.bar_units = meter.signature.numerator * 4 * SCORE_UNITS_PER_QUARTER / meter.signature.denominator;
    score.beam_units = beam_units_for(meter.signature);
    const uint32_t bar = score.bar_units;
    const Units units(meter.quarter_ms);
    const double pickup_units = std::round(meter.pickup_ms / meter.quarter_ms * SCORE_UNITS_PER_QUARTER);
    score.pickup_units = static_cast<uint32_t>(std::clamp(pickup_units, 0.0, double(bar))) % bar;
    const uint32_t pickup = score.pickup_units;
    const Unrolled unrolled = written_steps(steps, units, bar, (bar - pickup) % bar, repeat_allowed);
    const std::vector<Written>& raw = unrolled.raw;
    const std::vector<RepeatMarks>& repeats = unrolled.repeats;
    const std::vector<Window> windows = tuplet_windows(snapped_steps(raw, bar), bar);
    std::vector<Written> written = on_the_grids(raw, windows, bar);

    // Whole bars, the last one filled up with a rest.
    const uint32_t end = written.empty() ? 0 : written.back().end;
    const uint32_t bar_count = end == 0 ? 1 : (end + bar - 1) / bar;
    add_written(written, end, bar_count * bar, 0);
    score.bars.resize(bar_count);
    for (const RepeatMarks& r : repeats) {
        score.bars[r.start / bar].repeat_start = true;
        score.bars[r.end / bar - 1].repeat_times = r.times;
    }
    choose_key(score, written);

    uint8_t previous = 0;
    for (const Written& w : written) {
        const SpelledPitch spelled = w.pitch ? spell_pitch(w.pitch, previous, score.fifths, score.minor) : SpelledPitch{};
        if (w.pitch) previous = w.pitch;
        write_pieces(score, w, spelled, windows);
    }
    for (ScoreBar& b : score.bars) {
        mark_tuplets(b);
        beam_bar(b, score.beam_units);
    }
    return score;
}
