#include "formats/song_meter.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <map>
#include <vector>

namespace {

constexpr int32_t STANDARD_MEASURE_MS = 1920;

struct SimpleValue {
    double quarters;
    double cost;
};

// Note values in quarters, and how much less simple each is than a quarter.
constexpr SimpleValue SIMPLE_VALUES[] = {
    {1, 0},       {0.5, 0},     {2, 0},         {4, 0.5},       {1.5, 1},      {3, 1},      {0.25, 1},
    {0.75, 1.5},  {6, 1.5},     {8, 1.5},       {0.125, 2.5},   {0.375, 2.5},  {1.0 / 3, 2}, {2.0 / 3, 2},
    {1.0 / 6, 3}, {4.0 / 3, 3}, {0.0625, 4},    {0.1875, 4},    {0.2, 4},      {0.4, 4.5},   {0.6, 4.5},
};
constexpr double TIED_COST = 2;   // a whole number of eighths that no one value is
constexpr double FINE_COST = 6;   // a whole number of 128ths
constexpr double OTHER_COST = 8;  // none of these
constexpr double MEASURE_COST = 3;  // a bar that the measure does not fill
constexpr double UNUSUAL_BAR_COST = 2;  // a measure of 8/4, 5/4, 18/8 ... where a usual bar would do

bool near(double ms, double exact_ms) { return std::abs(ms - exact_ms) <= 1.5 + 0.01 * exact_ms; }

double value_cost(double ms, double quarter_ms) {
    for (const SimpleValue& v : SIMPLE_VALUES)
        if (near(ms, v.quarters * quarter_ms)) return v.cost;
    const double eighths = std::round(2 * ms / quarter_ms);
    if (eighths >= 1 && near(ms, eighths * quarter_ms / 2)) return TIED_COST;
    const double fine = std::round(32 * ms / quarter_ms);
    if (fine >= 1 && near(ms, fine * quarter_ms / 32)) return FINE_COST;
    return OTHER_COST;
}

// How far the beat is from 110 a minute, the beat a quarter or, a little
// less readily, a dotted quarter (compound music).
double tempo_cost(double quarter_ms) {
    const double bpm = 60000.0 / quarter_ms;
    return 0.5 * std::min(std::abs(std::log2(bpm / 110)), std::abs(std::log2(bpm / 1.5 / 110)) + 0.3);
}

double quarter_of(int32_t bpm) { return 60000.0 / bpm; }

// Whether the measure is a whole number of eighths of the quarter.
bool fills_eighths(double measure_ms, double quarter_ms) {
    const double eighths = std::round(2 * measure_ms / quarter_ms);
    return eighths >= 1 && std::abs(eighths * quarter_ms / 2 - measure_ms) <= 0.02 * measure_ms;
}

struct Histogram {
    std::map<uint32_t, uint64_t> lengths;  // ms -> how many steps
    uint64_t steps = 0;                    // those of more than a few ms: a gap is no beat
};

constexpr uint32_t GAP_MS = 20;

Histogram histogram_of(std::span<const PlayedNote> steps) {
    Histogram h;
    for (const PlayedNote& s : steps)
        if (s.length_ms > 0) {
            ++h.lengths[s.length_ms];
            if (s.length_ms > GAP_MS) ++h.steps;
        }
    return h;
}

// Tempos to try: each of the most frequent lengths as each simple value,
// the song's own 125 first.
std::vector<int32_t> candidate_tempos(const Histogram& h) {
    std::vector<std::pair<uint64_t, uint32_t>> by_count;
    for (const auto& [ms, n] : h.lengths) by_count.push_back({n, ms});
    std::sort(by_count.rbegin(), by_count.rend());
    std::vector<int32_t> out = {60000 / QUARTER_NOTE_MS};
    for (std::size_t k = 0; k < by_count.size() && k < 4; ++k)
        for (const SimpleValue& v : SIMPLE_VALUES) {
            const int32_t bpm = static_cast<int32_t>(std::lround(60000.0 * v.quarters / by_count[k].second));
            if (bpm >= 40 && bpm <= 240 && std::find(out.begin(), out.end(), bpm) == out.end()) out.push_back(bpm);
        }
    return out;
}

// How many notes (rests are split at will) hold a beat line of `beat`
// quarters strictly inside, the beat lines from `offset_ms` on.
uint64_t crossings(std::span<const PlayedNote> steps, double quarter_ms, double beat, double offset_ms) {
    uint64_t n = 0;
    for (const PlayedNote& s : steps) {
        if (s.length_ms == 0 || s.pitch == 0) continue;
        const double from = (s.start_ms - offset_ms) / quarter_ms / beat;
        const double a = from + 0.02, b = from + s.length_ms / quarter_ms / beat - 0.04;
        if (std::floor(b) > std::floor(a)) ++n;
    }
    return n;
}

// The crossings of beats of `beat` quarters where they fall best: on
// whichever eighth the beats start (the music may begin off the beat).
uint64_t fewest_crossings(std::span<const PlayedNote> steps, double quarter_ms, double beat) {
    uint64_t fewest = UINT64_MAX;
    for (int k = 0; k < std::lround(2 * beat); ++k)
        fewest = std::min(fewest, crossings(steps, quarter_ms, beat, k * quarter_ms / 2));
    return fewest;
}

bool is_compound(std::span<const PlayedNote> steps, double quarter_ms) {
    return 3 * fewest_crossings(steps, quarter_ms, 1.5) < 2 * fewest_crossings(steps, quarter_ms, 1.0);
}

// Whether a bar of that many eighths is a usual one: 2, 3 or 4 quarters,
// or in compound music 1 to 4 dotted quarters.
bool usual_bar(int32_t eighths, bool compound) {
    if (compound && eighths % 3 == 0 && eighths <= 12) return true;
    return eighths == 4 || eighths == 6 || eighths == 8;
}

double cost_of(std::span<const PlayedNote> steps, const Histogram& h, double quarter_ms, const MeterGiven& given) {
    double cost = 0;
    for (const auto& [ms, n] : h.lengths) cost += static_cast<double>(n) * value_cost(ms, quarter_ms);
    cost += static_cast<double>(h.steps) * tempo_cost(quarter_ms);
    if (given.measure_given) {
        const double bar_ms = given.signature.numerator != 0
                                  ? 4.0 * given.signature.numerator / given.signature.denominator * quarter_ms
                                  : 0;
        const bool fits = bar_ms != 0 ? std::abs(bar_ms - given.measure_ms) <= 0.02 * given.measure_ms
                                       : fills_eighths(given.measure_ms, quarter_ms);
        if (!fits) cost += MEASURE_COST * static_cast<double>(h.steps);
        const int32_t eighths = static_cast<int32_t>(std::lround(2 * given.measure_ms / quarter_ms));
        if (bar_ms == 0 && fits && !usual_bar(eighths, is_compound(steps, quarter_ms)))
            cost += UNUSUAL_BAR_COST * static_cast<double>(h.steps);
    }
    return cost;
}

TimeSignature signature_for(std::span<const PlayedNote> steps, double quarter_ms, const MeterGiven& given) {
    const bool compound = is_compound(steps, quarter_ms);
    int32_t eighths = compound ? 6 : 8;
    const bool standard_fits = std::abs(STANDARD_MEASURE_MS / quarter_ms - std::round(STANDARD_MEASURE_MS / quarter_ms)) <=
                               0.02 * STANDARD_MEASURE_MS / quarter_ms;
    const int32_t standard_eighths = static_cast<int32_t>(std::lround(2 * STANDARD_MEASURE_MS / quarter_ms));
    if (given.measure_given || (standard_fits && usual_bar(standard_eighths, compound)))
        eighths = std::clamp<int32_t>(static_cast<int32_t>(std::lround(2 * given.measure_ms / quarter_ms)), 1, 32);
    if (compound && eighths % 3 == 0) return {static_cast<uint8_t>(eighths), 8};
    if (eighths % 2 == 0) return {static_cast<uint8_t>(eighths / 2), 4};
    return {static_cast<uint8_t>(eighths), 8};
}

// How much of the music a bar line every `bar_ms` from `offset_ms` puts
// on a bar line: the length (up to a bar) of every note that starts on
// one, less half that of every note that holds one inside.
double on_bar_lines(std::span<const PlayedNote> steps, double bar_ms, double offset_ms) {
    double weight = 0;
    for (const PlayedNote& s : steps) {
        if (s.length_ms == 0 || s.pitch == 0) continue;
        const double from = (s.start_ms - offset_ms) / bar_ms, to = from + s.length_ms / bar_ms;
        const double length = std::min<double>(s.length_ms, bar_ms);
        if (std::abs(from - std::round(from)) * bar_ms <= 3) weight += length;
        else if (std::floor(to - 0.01) > std::floor(from)) weight -= length / 2;
    }
    return weight;
}

// The length of the pickup, the music before the first bar line: a whole
// number of eighths less than half a bar, the one that puts the most music
// on the bar lines, where that is more than it holds across them, clearly
// more than no pickup puts there (half as much again, and a tenth of a bar
// more a bar); otherwise none.
double pickup_for(std::span<const PlayedNote> steps, double quarter_ms, TimeSignature signature) {
    const double eighth_ms = quarter_ms / 2, bar_ms = 4.0 * signature.numerator / signature.denominator * quarter_ms;
    const double none = on_bar_lines(steps, bar_ms, 0);
    const double bars = steps.empty() ? 0 : (steps.back().start_ms + steps.back().length_ms) / bar_ms;
    double best = std::max(1.5 * std::max(none, 0.0), none + 0.1 * bar_ms * bars), pickup = 0;
    for (int k = 1; 2 * k * eighth_ms < bar_ms - 1; ++k) {
        const double weight = on_bar_lines(steps, bar_ms, k * eighth_ms);
        if (weight > best && weight > 0) {
            best = weight;
            pickup = k * eighth_ms;
        }
    }
    return pickup;
}

// How far the notes start from a grid of twelfths of the quarter (its
// sixteenths and the triplets' notes), in all: small where the tempo is
// the music's, growing bar by bar where it is a little off.
double drift(std::span<const PlayedNote> steps, double quarter_ms) {
    const double grid = quarter_ms / 12;
    double off = 0;
    for (const PlayedNote& s : steps)
        if (s.pitch != 0 && s.length_ms != 0) off += std::abs(s.start_ms - grid * std::round(s.start_ms / grid));
    return off;
}

// The whole tempo near `bpm` (as near as the lengths make it) at which
// the notes drift least from the grid: the lengths alone cannot tell 219
// from 220 a minute, the place of the hundredth bar can.
int32_t steadiest_near(std::span<const PlayedNote> steps, int32_t bpm) {
    int32_t best = bpm;
    double least = drift(steps, quarter_of(bpm));
    for (int32_t b = std::max(MIN_TEMPO_BPM, bpm - 2); b <= std::min(MAX_TEMPO_BPM, bpm + 2); ++b) {
        const double off = drift(steps, quarter_of(b));
        if (off < 0.8 * least) {
            least = off;
            best = b;
        }
    }
    return best;
}

}  // namespace

Meter find_meter(std::span<const PlayedNote> steps, const MeterGiven& given) {
    Meter meter;
    const Histogram h = histogram_of(steps);
    if (given.tempo_bpm != 0) {
        meter.quarter_ms = quarter_of(given.tempo_bpm);
    } else if (!h.lengths.empty()) {
        double best = 0;
        int32_t chosen = 0;
        for (int32_t bpm : candidate_tempos(h)) {
            const double cost = cost_of(steps, h, quarter_of(bpm), given);
            if (chosen == 0 || cost < best - 1e-9) {
                best = cost;
                chosen = bpm;
            }
        }
        meter.quarter_ms = quarter_of(steadiest_near(steps, chosen));
    }
    meter.signature = given.signature.numerator != 0 ? given.signature : signature_for(steps, meter.quarter_ms, given);
    meter.pickup_ms = pickup_for(steps, meter.quarter_ms, meter.signature);
    return meter;
}
