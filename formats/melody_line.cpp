/*
 * Reduces many overlapping notes to one line of steps that follows the highest sounding key, with
 * pitch 0 for rests. Notes become start and end edges sorted by time, and all edges of one time
 * are applied before the builder sees the result. The builder closes a segment when the top key
 * changes or is struck again, then turns segments into millisecond steps of limited length. Calls
 * must come in rising time, with finish() last, as it moves the melody out.
 */
#include "formats/melody_line.h"

#include <algorithm>

namespace {

constexpr uint8_t PERCUSSION_CHANNEL = 9;

struct Edge {
    MidiTime time;
    bool starts;
    uint8_t key;
};

// Nearest whole millisecond, halves up.
int64_t round_ms(MidiTime t, MidiTime units_per_ms) {
    // With 10 units a millisecond, 25 gives 60 / 20 = 3 and 24 gives 58 / 20 = 2.
    return static_cast<int64_t>((2 * t + units_per_ms) / (2 * units_per_ms));
}

int16_t fold_into_range(int key) {
    while (key < MELODY_LOWEST_PITCH) key += 12;
    while (key > MELODY_HIGHEST_PITCH) key -= 12;
    return static_cast<int16_t>(key);
}

}  // namespace

MelodyBuilder::MelodyBuilder(std::size_t max_steps, MidiTime units_per_ms) : max_(max_steps), units_per_ms_(units_per_ms) {
    melody_.steps.reserve(std::min<std::size_t>(max_steps, 8192));
}

void MelodyBuilder::add(int16_t pitch, int64_t length) {
    while (length > 0) {
        // The steps left over are counted rounding up: a remainder of twice the longest step plus
        // 1 ms adds 3.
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

void MelodyBuilder::segment(MidiTime start, MidiTime end, int key) {
    any_segment_ = true;
    // Rounding absolute times, not lengths, keeps rounding errors from adding up over the tune.
    const int64_t from = round_ms(start, units_per_ms_), to = round_ms(end, units_per_ms_);
    if (to == from) return;
    // The gap since the last step becomes a rest; a gap of 0 adds nothing.
    add(0, from - at_ms_);
    add(fold_into_range(key), to - from);
    at_ms_ = to;
}

void MelodyBuilder::moment(MidiTime now, const std::array<int, 128>& sounding, const std::array<bool, 128>& started) {
    int highest = 127;
    while (highest >= 0 && sounding[highest] == 0) --highest;
    // A held top key goes on while lower notes come and go; only a new start of that same key
    // splits it.
    if (highest == top_ && (highest < 0 || !started[highest])) return;
    if (top_ >= 0) segment(top_since_, now, top_);
    top_ = highest;
    top_since_ = now;
}

Melody MelodyBuilder::finish(MidiTime end) {
    // Without any segment no closing rest is added, so music with no pitched notes gives no steps.
    if (any_segment_) add(0, round_ms(end, units_per_ms_) - at_ms_);
    return std::move(melody_);
}

Melody melody_line(const MidiMusic& music, std::size_t max_steps) {
    MelodyBuilder builder(max_steps, music.units_per_ms);
    std::vector<Edge> edges;
    edges.reserve(music.notes.size() * 2);
    for (const MidiNote& note : music.notes) {
        if (note.channel == PERCUSSION_CHANNEL) {
            builder.percussion_left_out();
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
    // Counts rather than flags, because the same key may sound in several notes at once and must
    // last until the final one ends.
    std::array<int, 128> sounding{};
    for (std::size_t i = 0; i < edges.size();) {
        const MidiTime now = edges[i].time;
        std::array<bool, 128> started{};
        for (; i < edges.size() && edges[i].time == now; ++i) {
            sounding[edges[i].key] += edges[i].starts ? 1 : -1;
            if (edges[i].starts) started[edges[i].key] = true;
        }
        builder.moment(now, sounding, started);
    }
    return builder.finish(music.end);
}
