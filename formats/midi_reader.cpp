/*
 * Reads a whole MIDI file from memory into notes with exact times. read_track first collects each
 * track's notes in ticks and adds its tempo changes to one list shared by all tracks. Only when
 * every track is read can ticks become time, since a later track may hold a tempo change that
 * applies to an earlier one. TempoMap does this for ticks per quarter, a constant factor for
 * SMPTE, and the notes are then sorted by start.
 */
#include "formats/midi_reader.h"

#include <algorithm>
#include <array>
#include <optional>

#include "formats/midi_events.h"

namespace {

constexpr uint32_t DEFAULT_US_PER_QUARTER = 500'000;  // 120 beats a minute

struct TempoChange {
    uint64_t tick;
    uint32_t us_per_quarter;
};

// start < end in each one, as read_track drops notes of no length.
struct TickNote {
    uint64_t start, end;
    uint8_t key, channel;
};

struct Track {
    std::vector<TickNote> notes;
    uint64_t end = 0;
};

// Adds up the deltas to absolute ticks and pairs note-ons with note-offs. Notes are stored as they
// close, so they are in order of end, not of start.
bool read_track(MidiTrackReader reader, Track& track, std::vector<TempoChange>& tempos, std::string& error) {
    uint64_t tick = 0;
    // The sounding notes' start ticks, by channel and key.
    std::array<std::optional<uint64_t>, 16 * 128> open{};
    int open_count = 0;
    auto close = [&](uint8_t channel, uint8_t key) {
        auto& start = open[channel * 128 + key];
        if (!start) return;
        // A note that ends at the tick it starts is dropped, but its slot is still freed.
        if (tick > *start) track.notes.push_back({*start, tick, key, channel});
        start.reset();
        --open_count;
    };
    for (;;) {
        MidiEvent event;
        if (!reader.next(event, error)) return false;
        tick += event.delta;
        if (event.kind == MidiEvent::End) break;
        if (event.kind == MidiEvent::Tempo) tempos.push_back({tick, event.us_per_quarter});
        if (event.kind == MidiEvent::NoteOff) close(event.channel, event.key);
        if (event.kind == MidiEvent::NoteOn) {
            // A repeated note-on first ends the sounding note at this tick; without this its start
            // would be overwritten and the note lost.
            close(event.channel, event.key);
            open[event.channel * 128 + event.key] = tick;
            ++open_count;
        }
    }
    track.end = tick;
    // open_count spares tracks with nothing left open the search through all slots.
    for (uint8_t channel = 0; channel < 16 && open_count > 0; ++channel)
        for (uint8_t key = 0; key < 128; ++key) close(channel, key);
    return true;
}

// Tick to exact time through the tempo map.
class TempoMap {
public:
    TempoMap(std::vector<TempoChange> changes) : changes_(std::move(changes)) {
        // Changes come in track by track, so they need sorting. A stable sort keeps those at the
        // same tick in the order read, and the last of them wins in time().
        std::stable_sort(changes_.begin(), changes_.end(),
                         [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
        MidiTime at = 0;
        uint64_t tick = 0;
        uint32_t tempo = DEFAULT_US_PER_QUARTER;
        for (const TempoChange& change : changes_) {
            // starts_[i] is the time at which changes_[i] takes effect, the stretch before it
            // counted at the tempo then in force. The cast comes first so that the product is made
            // in 128 bits.
            at += static_cast<MidiTime>(change.tick - tick) * tempo;
            starts_.push_back(at);
            tick = change.tick;
            tempo = change.us_per_quarter;
        }
    }
    // In microseconds times the division.
    MidiTime time(uint64_t tick) const {
        // Finds the last change at or before the tick. With division 480 and a change to 250000 at
        // tick 480, starts_[0] is 240000000; tick 960 adds 480 * 250000 to give 360000000, which
        // at 480000 units a millisecond is 750 ms.
        auto after = std::upper_bound(changes_.begin(), changes_.end(), tick,
                                      [](uint64_t t, const TempoChange& c) { return t < c.tick; });
        if (after == changes_.begin()) return static_cast<MidiTime>(tick) * DEFAULT_US_PER_QUARTER;
        std::size_t i = static_cast<std::size_t>(after - changes_.begin()) - 1;
        return starts_[i] + static_cast<MidiTime>(tick - changes_[i].tick) * changes_[i].us_per_quarter;
    }

private:
    std::vector<TempoChange> changes_;
    std::vector<MidiTime> starts_;
};

}  // namespace

bool read_midi(std::span<const uint8_t> bytes, MidiMusic& music, std::string& error) {
    music = {};
    MemoryBytes source(bytes);
    MidiLayout layout;
    if (!read_midi_layout(source, layout, error)) return false;
    std::vector<Track> tracks;
    std::vector<TempoChange> tempos;
    for (const MidiChunk& chunk : layout.tracks) {
        tracks.emplace_back();
        if (!read_track(MidiTrackReader(source, chunk, std::min<std::size_t>(chunk.length, 1 << 16)), tracks.back(), tempos, error)) return false;
    }

    // Time in units: ticks per quarter give microseconds times the division
    // (the tempo map applies); SMPTE frames give milliseconds times frames a
    // second times ticks a frame, with 29 meaning 30000/1001 frames.
    const uint32_t division = layout.division;
    // Stays empty for SMPTE, where tempo events have no effect; the time lambda below chooses by
    // that.
    std::optional<TempoMap> tempo_map;
    MidiTime units_per_tick = 1;
    if (division & 0x8000) {
        midi_smpte_units(division, units_per_tick, music.units_per_ms);
    } else {
        tempo_map.emplace(std::move(tempos));
        music.units_per_ms = MidiTime{1000} * division;
    }
    auto time = [&](uint64_t tick) { return tempo_map ? tempo_map->time(tick) : static_cast<MidiTime>(tick) * units_per_tick; };

    for (const Track& track : tracks) {
        for (const TickNote& n : track.notes) music.notes.push_back({time(n.start), time(n.end), n.key, n.channel});
        music.end = std::max(music.end, time(track.end));
    }
    // Stable, so notes that start together stay in track order, and within a track in the order
    // they ended.
    std::stable_sort(music.notes.begin(), music.notes.end(),
                     [](const MidiNote& a, const MidiNote& b) { return a.start < b.start; });
    return true;
}

void midi_smpte_units(uint32_t division, MidiTime& units_per_tick, MidiTime& units_per_ms) {
    // The high byte is the frame rate as a negative 8-bit number: 0xE7 is 231, so 25 frames a
    // second. With 40 ticks a frame, both results are 1000 and a tick lasts exactly 1 ms.
    const int fps = 256 - static_cast<int>(division >> 8);
    const int ticks_per_frame = static_cast<int>(division & 0xFF);
    if (fps == 29) {
        // A tick lasts 1000 * 1001 / (30000 * ticks_per_frame) ms. Keeping the two parts as whole
        // numbers avoids rounding.
        units_per_tick = 1000 * 1001;
        units_per_ms = MidiTime{30000} * ticks_per_frame;
    } else {
        units_per_tick = 1000;
        units_per_ms = MidiTime{fps} * ticks_per_frame;
    }
}
