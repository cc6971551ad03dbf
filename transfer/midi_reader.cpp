/*
 * Turns the bytes of a Standard MIDI File, format 0 or 1, into notes with exact integer times.
 * read_midi checks the header and hands each MTrk chunk to read_track, which pairs note starts
 * with their ends in ticks and adds its tempo changes to a list shared by all tracks. Ticks become
 * times only after the last track is read, since a tempo change in one track holds for the others
 * too. TempoMap does that conversion, unless the division counts SMPTE frames, where a tick has a
 * fixed length.
 */
#include "transfer/midi_reader.h"

#include <algorithm>
#include <array>
#include <optional>

namespace {

constexpr uint32_t DEFAULT_US_PER_QUARTER = 500'000;  // 120 beats a minute

// High byte first, as MIDI files store numbers. Nothing is checked here: the caller makes sure the
// bytes are there.
uint32_t get16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }
uint32_t get32(const uint8_t* p) { return get16(p) << 16 | get16(p + 2); }

// One track's bytes, read front to back.
class Cursor {
public:
    Cursor(const uint8_t* begin, const uint8_t* end) : p_(begin), end_(end) {}
    bool done() const { return p_ == end_; }
    std::optional<uint8_t> byte() {
        if (p_ == end_) return std::nullopt;
        return *p_++;
    }
    // At most four bytes, as the format allows.
    std::optional<uint32_t> varlen() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            auto b = byte();
            if (!b) return std::nullopt;
            // Seven bits from each byte, the high bit meaning that more follow: 0x81 0x48 gives 1
            // * 128 + 72 = 200.
            v = v << 7 | (*b & 0x7F);
            if (!(*b & 0x80)) return v;
        }
        return std::nullopt;
    }
    bool skip(uint32_t count) {
        // Compared with what is left before moving, so a huge length from the file cannot carry
        // the pointer past the end.
        if (static_cast<std::size_t>(end_ - p_) < count) return false;
        p_ += count;
        return true;
    }
    const uint8_t* here() const { return p_; }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

struct TempoChange {
    uint64_t tick;
    uint32_t us_per_quarter;
};

struct TickNote {
    uint64_t start, end;
    uint8_t key, channel;
};

struct Track {
    std::vector<TickNote> notes;
    uint64_t end = 0;
};

// Data bytes after the status byte of a message that is not meta or sysex.
int data_bytes(uint8_t status) {
    // Channel messages are told apart by their high four bits alone; those from 0xF0 up need the
    // whole byte, in the second switch.
    switch (status & 0xF0) {
        case 0xC0:
        case 0xD0: return 1;
        case 0xF0: break;
        default: return 2;
    }
    switch (status) {
        case 0xF1:
        case 0xF3: return 1;
        case 0xF2: return 2;
        default: return 0;
    }
}

// Reads events up to the end-of-track event or the end of the bytes; either one ends the track
// normally. Notes are added when they end, so track.notes is in order of ends, not starts.
bool read_track(Cursor c, Track& track, std::vector<TempoChange>& tempos, std::string& error) {
    uint64_t tick = 0;
    uint8_t running = 0;  // 0: none
    // The sounding notes' start ticks, by channel and key.
    std::array<std::optional<uint64_t>, 16 * 128> open{};
    int open_count = 0;
    // Ends a sounding note at the current tick, and does nothing if the key is not sounding. A
    // note that would last zero ticks is dropped.
    auto close = [&](uint8_t channel, uint8_t key) {
        auto& start = open[channel * 128 + key];
        if (!start) return;
        if (tick > *start) track.notes.push_back({*start, tick, key, channel});
        start.reset();
        --open_count;
    };
    while (!c.done()) {
        auto delta = c.varlen();
        auto first = c.byte();
        if (!delta || !first) {
            error = "bad MIDI file: a track ends inside an event";
            return false;
        }
        tick += *delta;
        uint8_t status = *first;
        uint8_t data[2] = {0, 0};
        int have = 0;
        if (status < 0x80) {
            if (running == 0) {
                error = "bad MIDI file: a data byte where an event should start";
                return false;
            }
            // Running status: after 90 3C 40, an event that begins with 3E takes 0x90 again, and
            // 3E is its first data byte. The loop further down then reads just the one still
            // wanted.
            data[have++] = status;
            status = running;
        }
        if (status == 0xFF) {  // meta event; running status goes on past it
            auto type = c.byte();
            auto length = c.varlen();
            // Taken before the skip moves the cursor, and read only once the skip has shown that
            // the bytes are there.
            const uint8_t* body = c.here();
            if (!type || !length || !c.skip(*length)) {
                error = "bad MIDI file: a track ends inside an event";
                return false;
            }
            // Tempo, in microseconds per quarter: 07 A1 20 is 500,000. A zero is passed over, as
            // time would stand still under it.
            if (*type == 0x51 && *length >= 3) {
                uint32_t us = uint32_t{body[0]} << 16 | uint32_t{body[1]} << 8 | body[2];
                if (us > 0) tempos.push_back({tick, us});
            }
            if (*type == 0x2F) break;  // end of track
            continue;
        }
        if (status == 0xF0 || status == 0xF7) {  // system exclusive
            auto length = c.varlen();
            if (!length || !c.skip(*length)) {
                error = "bad MIDI file: a track ends inside an event";
                return false;
            }
            // After a system exclusive event the next one must bring its own status byte; a data
            // byte there is an error.
            running = 0;
            continue;
        }
        if (status < 0xF0) running = status;
        for (int n = data_bytes(status); have < n; ++have) {
            auto b = c.byte();
            if (!b || *b >= 0x80) {
                error = b ? "bad MIDI file: a status byte inside an event" : "bad MIDI file: a track ends inside an event";
                return false;
            }
            data[have] = *b;
        }
        const uint8_t kind = status & 0xF0, channel = status & 0x0F;
        // A note-on with velocity 0 counts as a note-off.
        if (kind == 0x80 || (kind == 0x90 && data[1] == 0)) {
            close(channel, data[0]);
        } else if (kind == 0x90) {
            // There is one slot per channel and key, so a key struck again while sounding ends its
            // first note here.
            close(channel, data[0]);
            open[channel * 128 + data[0]] = tick;
            ++open_count;
        }
    }
    track.end = tick;
    // Notes still sounding when the track ends are ended at its last tick.
    for (uint8_t channel = 0; channel < 16 && open_count > 0; ++channel)
        for (uint8_t key = 0; key < 128; ++key) close(channel, key);
    return true;
}

// Tick to exact time through the tempo map.
class TempoMap {
public:
    TempoMap(std::vector<TempoChange> changes) : changes_(std::move(changes)) {
        // The list comes track by track, so it is not yet in time order. Of changes at the same
        // tick the last one in the list holds, since time() picks the last change not after its
        // tick.
        std::stable_sort(changes_.begin(), changes_.end(),
                         [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
        MidiTime at = 0;
        uint64_t tick = 0;
        uint32_t tempo = DEFAULT_US_PER_QUARTER;
        for (const TempoChange& change : changes_) {
            // starts_[i] is the time at changes_[i]. With division 96 and a change to 250,000 at
            // tick 96, it is 96 * 500,000 = 48,000,000; tick 192 is then 72,000,000, which over
            // 96,000 units per ms is 750 ms.
            at += static_cast<MidiTime>(change.tick - tick) * tempo;
            starts_.push_back(at);
            tick = change.tick;
            tempo = change.us_per_quarter;
        }
    }
    // In microseconds times the division.
    MidiTime time(uint64_t tick) const {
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
    const uint8_t* p = bytes.data();
    const uint8_t* end = p + bytes.size();
    if (bytes.size() < 14 || !std::equal(p, p + 4, "MThd")) {
        error = "not a MIDI file";
        return false;
    }
    const uint32_t header_length = get32(p + 4);
    // The size check above makes the subtraction safe from wrapping. A header longer than 6 bytes
    // is accepted, and its extra bytes are skipped.
    if (header_length < 6 || header_length > bytes.size() - 8) {
        error = "bad MIDI file: a bad header";
        return false;
    }
    const uint32_t format = get16(p + 8), track_count = get16(p + 10), division = get16(p + 12);
    if (format > 1) {
        error = format == 2 ? "MIDI format 2 (independent patterns) is not supported" : "bad MIDI file: unknown format";
        return false;
    }
    // The division goes into units_per_ms, which times are later divided by, so neither it nor the
    // ticks per frame may be zero.
    if (division == 0 || (division & 0x7FFF) == 0 || (division & 0x8000 && (division & 0xFF) == 0)) {
        error = "bad MIDI file: a zero division";
        return false;
    }
    p += 8 + header_length;

    std::vector<Track> tracks;
    std::vector<TempoChange> tempos;
    // Chunks of other types are skipped without being counted, and whatever follows the last
    // expected track is ignored.
    while (tracks.size() < track_count && end - p >= 8) {
        const uint32_t length = get32(p + 4);
        const bool is_track = std::equal(p, p + 4, "MTrk");
        p += 8;
        if (length > static_cast<std::size_t>(end - p)) {
            error = "bad MIDI file: cut short";
            return false;
        }
        if (is_track) {
            tracks.emplace_back();
            if (!read_track(Cursor(p, p + length), tracks.back(), tempos, error)) return false;
        }
        p += length;
    }
    if (tracks.size() < track_count) {
        error = "bad MIDI file: cut short";
        return false;
    }

    // Time in units: ticks per quarter give microseconds times the division
    // (the tempo map applies); SMPTE frames give milliseconds times frames a
    // second times ticks a frame, with 29 meaning 30000/1001 frames.
    std::optional<TempoMap> tempo_map;
    MidiTime units_per_tick = 1;
    if (division & 0x8000) {
        // The high byte is the frame rate negated in two's complement: 0xE7 is 231, so 25 frames.
        // With 40 ticks a frame, units_per_ms and units_per_tick are both 1000, and a tick lasts 1
        // ms.
        const int fps = 256 - static_cast<int>(division >> 8);
        const int ticks_per_frame = static_cast<int>(division & 0xFF);
        if (fps == 29) {
            units_per_tick = 1000 * 1001;
            music.units_per_ms = MidiTime{30000} * ticks_per_frame;
        } else {
            units_per_tick = 1000;
            music.units_per_ms = MidiTime{fps} * ticks_per_frame;
        }
    } else {
        tempo_map.emplace(std::move(tempos));
        music.units_per_ms = MidiTime{1000} * division;
    }
    auto time = [&](uint64_t tick) { return tempo_map ? tempo_map->time(tick) : static_cast<MidiTime>(tick) * units_per_tick; };

    for (const Track& track : tracks) {
        for (const TickNote& n : track.notes) music.notes.push_back({time(n.start), time(n.end), n.key, n.channel});
        // The latest end of any track, which may lie well after the last note.
        music.end = std::max(music.end, time(track.end));
    }
    // Notes that start together keep the order of their tracks.
    std::stable_sort(music.notes.begin(), music.notes.end(),
                     [](const MidiNote& a, const MidiNote& b) { return a.start < b.start; });
    return true;
}
