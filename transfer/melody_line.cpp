/*
 * Reduces overlapping notes to one line of steps that follows the highest sounding key, with pitch
 * 0 for silence. Each note gives a start edge and an end edge; a sweep over the sorted edges makes
 * segments with one top key each. The segments are then rounded to milliseconds and handed to
 * StepList, which cuts long ones into pieces and goes on counting once max_steps is reached.
 */
#include "transfer/melody_line.h"

#include <algorithm>
#include <array>

namespace {

constexpr uint8_t PERCUSSION_CHANNEL = 9;

struct Edge {
    MidiTime time;
    bool starts;
    uint8_t key;
};

struct Segment {
    MidiTime start, end;
    uint8_t key;
};

// Nearest whole millisecond, halves up.
int64_t round_ms(MidiTime t, MidiTime units_per_ms) {
    // Integers throughout, so nothing is lost before the rounding: with 480 units per ms, t = 720
    // gives (1440 + 480) / 960 = 2.
    return static_cast<int64_t>((2 * t + units_per_ms) / (2 * units_per_ms));
}

int16_t fold_into_range(int key) {
    while (key < MELODY_LOWEST_PITCH) key += 12;
    while (key > MELODY_HIGHEST_PITCH) key -= 12;
    return static_cast<int16_t>(key);
}

class StepList {
public:
    StepList(Melody& melody, std::size_t max_steps) : melody_(melody), max_(max_steps) {}
    void add(int16_t pitch, int64_t length) {
        // A length of zero or less adds nothing, so callers can pass an empty gap unchecked.
        while (length > 0) {
            if (melody_.steps.size() == max_) {
                // Only counted from here on.
                melody_.steps_found += static_cast<uint64_t>((length + MELODY_LONGEST_STEP_MS - 1) / MELODY_LONGEST_STEP_MS);
                return;
            }
            const auto piece = static_cast<int16_t>(std::min<int64_t>(length, MELODY_LONGEST_STEP_MS));
            melody_.steps.push_back({pitch, piece});
            ++melody_.steps_found;
            length -= piece;
        }
    }

private:
    Melody& melody_;
    std::size_t max_;
};

}  // namespace

Melody melody_line(const MidiMusic& music, std::size_t max_steps) {
    Melody melody;
    std::vector<Edge> edges;
    edges.reserve(music.notes.size() * 2);
    for (const MidiNote& note : music.notes) {
        if (note.channel == PERCUSSION_CHANNEL) {
            melody.percussion_left_out = true;
            continue;
        }
        edges.push_back({note.start, true, note.key});
        edges.push_back({note.end, false, note.key});
    }
    // Ends before starts at the same time, so a note that follows another
    // of the same key is a new note.
    std::stable_sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) {
        return a.time != b.time ? a.time < b.time : !a.starts && b.starts;
    });

    std::vector<Segment> segments;
    // Counts, not flags: the same key may sound on several channels, and ends only with the last
    // of them.
    std::array<int, 128> sounding{};
    int top = -1;  // the highest sounding key, -1 for none
    MidiTime top_since = 0;
    for (std::size_t i = 0; i < edges.size();) {
        const MidiTime now = edges[i].time;
        std::array<bool, 128> started{};
        // All edges of one moment are taken before the top is looked at, so a chord makes no
        // segments of zero length.
        for (; i < edges.size() && edges[i].time == now; ++i) {
            sounding[edges[i].key] += edges[i].starts ? 1 : -1;
            if (edges[i].starts) started[edges[i].key] = true;
        }
        int highest = 127;
        while (highest >= 0 && sounding[highest] == 0) --highest;
        // A top key struck again starts a new segment although the pitch stays; a lower note
        // starting under it changes nothing.
        if (highest == top && (highest < 0 || !started[highest])) continue;
        if (top >= 0) segments.push_back({top_since, now, static_cast<uint8_t>(top)});
        top = highest;
        top_since = now;
    }

    StepList steps(melody, max_steps);
    int64_t at = 0;
    for (const Segment& s : segments) {
        // The end points are rounded, not the lengths, so errors do not add up: three notes of 1.5
        // ms end at 2, 3 and 5, not at 6.
        const int64_t start = round_ms(s.start, music.units_per_ms), end = round_ms(s.end, music.units_per_ms);
        if (end == start) continue;
        steps.add(0, start - at);
        steps.add(fold_into_range(s.key), end - start);
        at = end;
    }
    // The closing rest reaches the end of the music; without any melody notes there are no steps
    // at all.
    if (!segments.empty()) steps.add(0, round_ms(music.end, music.units_per_ms) - at);
    return melody;
}
