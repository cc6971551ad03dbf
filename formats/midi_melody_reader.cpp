#include "formats/midi_melody_reader.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <memory>
#include <queue>
#include <vector>

namespace {

constexpr uint8_t PERCUSSION_CHANNEL = 9;
constexpr uint32_t DEFAULT_US_PER_QUARTER = 500'000;  // 120 beats a minute
constexpr int NOTE_SLOTS = 16 * 128;                   // channel x key
// The read buffers of all tracks together, shared out among them.
constexpr std::size_t BUFFER_BUDGET = 4u << 20;
constexpr std::size_t MIN_BUFFER = 64, MAX_BUFFER = 64u << 10;

struct TrackState {
    MidiTrackReader reader;
    MidiEvent pending;  // read, not yet acted on
    uint64_t tick = 0;  // of the pending event
    // Which notes of this track sound; made at the track's first note.
    std::unique_ptr<std::bitset<NOTE_SLOTS>> open;

    TrackState(ByteSource& bytes, const MidiChunk& chunk, std::size_t buffer) : reader(bytes, chunk, buffer) {}
};

// Exact time of a tick: the tempo map as it is met, in order of ticks.
class Clock {
public:
    Clock(uint32_t division, MidiTime& units_per_ms) {
        smpte_ = division & 0x8000;
        if (smpte_) {
            midi_smpte_units(division, units_per_tick_, units_per_ms);
        } else {
            units_per_ms = MidiTime{1000} * division;
        }
    }
    MidiTime time(uint64_t tick) const {
        if (smpte_) return static_cast<MidiTime>(tick) * units_per_tick_;
        return base_time_ + static_cast<MidiTime>(tick - base_tick_) * tempo_;
    }
    // A tempo change at `tick`: later ticks go at the new tempo.
    void tempo(uint64_t tick, uint32_t us_per_quarter) {
        base_time_ = time(tick);
        base_tick_ = tick;
        tempo_ = us_per_quarter;
    }

private:
    bool smpte_ = false;
    MidiTime units_per_tick_ = 1;
    MidiTime base_time_ = 0;
    uint64_t base_tick_ = 0;
    uint32_t tempo_ = DEFAULT_US_PER_QUARTER;
};

// Every track read once from front to back, so that a bad file is refused
// with the reason of its first bad track, as read_midi refuses it.
bool check_tracks(ByteSource& bytes, const MidiLayout& layout, std::string& error) {
    for (const MidiChunk& chunk : layout.tracks) {
        MidiTrackReader reader(bytes, chunk, std::min<std::size_t>(chunk.length, MAX_BUFFER));
        MidiEvent event;
        do
            if (!reader.next(event, error)) return false;
        while (event.kind != MidiEvent::End);
    }
    return true;
}

// The tracks merged in order of ticks into the notes that sound at each
// moment, for the melody builder.
class TrackMerge {
public:
    TrackMerge(ByteSource& bytes, const MidiLayout& layout, MelodyBuilder& builder, Clock& clock)
        : bytes_(bytes), layout_(layout), builder_(builder), clock_(clock) {
        opened_list_.reserve(NOTE_SLOTS);
    }

    // Reads every track to its end; the time of the last end in `end`.
    bool run(MidiTime& end, std::string& error) {
        if (!start_tracks(error)) return false;
        while (!queue_.empty()) {
            const uint64_t tick = queue_.top().first;
            // Every track with events at this tick, one after the other.
            while (!queue_.empty() && queue_.top().first == tick) {
                const std::size_t index = queue_.top().second;
                queue_.pop();
                bool ended = false;
                if (!play_events(tracks_[index], tick, ended, error)) return false;
                settle_opened();
                if (!ended) {
                    tracks_[index].tick = tick + tracks_[index].pending.delta;
                    queue_.push({tracks_[index].tick, index});
                }
            }
            builder_.moment(clock_.time(tick), sounding_, started_);
            started_.fill(false);
        }
        end = end_;
        return true;
    }

private:
    // The tracks by the tick of their next event, then by their order in
    // the file, as read_midi orders what happens at the same time.
    bool start_tracks(std::string& error) {
        const std::size_t buffer =
            std::clamp(BUFFER_BUDGET / std::max<std::size_t>(layout_.tracks.size(), 1), MIN_BUFFER, MAX_BUFFER);
        tracks_.reserve(layout_.tracks.size());
        for (const MidiChunk& chunk : layout_.tracks) {
            tracks_.emplace_back(bytes_, chunk, std::min<std::size_t>(chunk.length, buffer));
            TrackState& track = tracks_.back();
            if (!track.reader.next(track.pending, error)) return false;
            track.tick = track.pending.delta;
            queue_.push({track.tick, tracks_.size() - 1});
        }
        return true;
    }

    // The track's events at `tick`, up to its next event at a later tick
    // (or its end: `ended`).
    bool play_events(TrackState& track, uint64_t tick, bool& ended, std::string& error) {
        for (;;) {
            const MidiEvent& event = track.pending;
            const int slot = event.channel * 128 + event.key;
            if (event.kind == MidiEvent::NoteOn) {
                close(track, slot);
                if (!track.open) track.open = std::make_unique<std::bitset<NOTE_SLOTS>>();
                track.open->set(slot);
                opened_now_.set(slot);
                opened_list_.push_back(slot);
            } else if (event.kind == MidiEvent::NoteOff) {
                close(track, slot);
            } else if (event.kind == MidiEvent::Tempo) {
                clock_.tempo(tick, event.us_per_quarter);
            } else if (event.kind == MidiEvent::End) {
                if (track.open)
                    for (auto s = track.open->_Find_first(); s < NOTE_SLOTS; s = track.open->_Find_next(s))
                        close(track, static_cast<int>(s));
                end_ = std::max(end_, clock_.time(tick));
                ended = true;
                return true;
            }
            if (!track.reader.next(track.pending, error)) return false;  // checked before; a file that changed
            if (track.pending.delta > 0) return true;
        }
    }

    void close(TrackState& track, int slot) {
        if (!track.open || !track.open->test(slot)) return;
        track.open->reset(slot);
        if (opened_now_.test(slot)) {
            opened_now_.reset(slot);
        } else if (slot / 128 != PERCUSSION_CHANNEL) {
            --sounding_[slot % 128];
        }
    }

    // What a track started at this tick and still holds sounds from now.
    void settle_opened() {
        for (int slot : opened_list_) {
            if (!opened_now_.test(slot)) continue;
            opened_now_.reset(slot);
            if (slot / 128 == PERCUSSION_CHANNEL) {
                builder_.percussion_left_out();
            } else {
                ++sounding_[slot % 128];
                started_[slot % 128] = true;
            }
        }
        opened_list_.clear();
    }

    ByteSource& bytes_;
    const MidiLayout& layout_;
    MelodyBuilder& builder_;
    Clock& clock_;
    std::vector<TrackState> tracks_;
    using Next = std::pair<uint64_t, std::size_t>;
    std::priority_queue<Next, std::vector<Next>, std::greater<Next>> queue_;
    std::array<int, 128> sounding_{};
    std::array<bool, 128> started_{};
    MidiTime end_ = 0;
    // The notes a track starts at one tick: a note that also ends at that
    // tick sounds for no time and counts for nothing.
    std::bitset<NOTE_SLOTS> opened_now_;
    std::vector<int> opened_list_;
};

}  // namespace

bool read_midi_melody(ByteSource& bytes, std::size_t max_steps, Melody& melody, std::string& error) {
    MidiLayout layout;
    if (!read_midi_layout(bytes, layout, error) || !check_tracks(bytes, layout, error)) return false;

    MidiTime units_per_ms = 1;
    Clock clock(layout.division, units_per_ms);
    MelodyBuilder builder(max_steps, units_per_ms);
    MidiTime end = 0;
    if (!TrackMerge(bytes, layout, builder, clock).run(end, error)) return false;
    melody = builder.finish(end);
    return true;
}
