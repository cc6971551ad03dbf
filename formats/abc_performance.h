// The music of an ABC tune as it plays, event by event, into the melody
// line (formats/melody_line.h): notes with their exact times from the
// tempo, ties that lengthen a note, chords, percussion left out; played
// until the melody has more steps than are kept.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "formats/abc_events.h"
#include "formats/abc_reader.h"
#include "formats/melody_line.h"

namespace abc {

// Times go to the melody line in units of 1/UNITS_PER_MS ms: the least
// common multiple of 1..16, a thousand times, so that tuplets and broken
// rhythms of common tempos are exact.
constexpr __int128 UNITS_PER_MS = static_cast<__int128>(720720) * 1000;
// Far more than a song holds: what a tune plays beyond it (parts and repeats
// a thousand times over) is not worked out.
constexpr uint64_t MAX_PERFORMED_NOTES = 1'000'000;
// The notes (and tempo changes) of a bar are held until it ends: at most
// this many, then what the bar has so far is given.
constexpr std::size_t BAR_LIMIT = 1 << 16;
// What playing may read, beside the text it has reached twice over
// (repeats and parts read it again): so much for each step of the melody
// (the voice may rest while others play a page), and the extra the reader
// is given (AbcRequest::extra_play_bytes).
constexpr uint64_t PLAY_BYTES_PER_STEP = uint64_t{64} << 10;

// A stretch of one tempo: from `position` (whole notes), which falls at `ms`.
struct TempoSegment {
    Ratio position, ms, ms_per_whole;
};

// The music as it plays, event by event, into the melody line: the notes
// whose start or end the melody has not had yet are held until no later
// event can come before them (a tie may still lengthen a note).
class Performance {
public:
    // The tune's text starts at `begin`.
    Performance(Ratio ms_per_whole, std::size_t max_steps, uint64_t begin, uint64_t extra_bytes)
        : builder_(max_steps, UNITS_PER_MS), max_steps_(max_steps), begin_(begin), extra_bytes_(extra_bytes) {
        tempos_.push_back({{0, 1}, {0, 1}, ms_per_whole});
    }

    TuneEvents::Work work;  // what the readers read while playing
    bool stopped() const { return bad_ || refused_ || full() || out_of_work(); }
    // The melody has more steps than it keeps (or the tune has played a
    // million notes, or longer than the kept steps can last): what follows
    // is cut.
    bool full() const { return builder_.steps_found() > max_steps_ || notes_ >= MAX_PERFORMED_NOTES || past_steps_; }
    bool out_of_work() const {
        const uint64_t reached = work.frontier > begin_ ? work.frontier - begin_ : 0;
        return work.bytes > 2 * reached + extra_bytes_ + builder_.steps_found() * PLAY_BYTES_PER_STEP;
    }
    // The text is wrong there: refused so.
    void text_problem(const Problem& problem) { refuse(problem.line, problem.message); }

    void sound(const Event& e);
    void change_tempo(Ratio ms_per_whole, int line);
    void bar();
    // The melody, and whether it was cut (more steps than kept, or a
    // million notes played); or false with the problem.
    bool finish(const TuneText& tune, Melody& melody, bool& cut, AbcProblem& problem);

private:
    struct Sound {
        MidiTime start, end;
        uint8_t key, channel;
        bool open;     // tied: its end may still change
        bool started;  // the melody has had its start
    };

    Ratio ms_at(Ratio pos) const {
        // A time in the bar may fall before its last change of tempo.
        auto it = std::upper_bound(tempos_.begin() + 1, tempos_.end(), pos,
                                   [](Ratio p, const TempoSegment& s) { return p < s.position; });
        const TempoSegment& s = *(it - 1);
        return s.ms + (pos - s.position) * s.ms_per_whole;
    }
    void add_sound(MidiTime start, MidiTime end, uint8_t key, uint8_t channel, bool open, uint32_t* id);
    void close_tie(uint32_t id);
    void release(uint32_t id) { free_.push_back(id); }
    void sound_until(int key, MidiTime end);
    void give(MidiTime before);
    void check_bar_size(int line);
    void refuse(int line, std::string message) {
        if (!refused_) problem_ = {line, std::move(message)};
        refused_ = true;
    }

    MelodyBuilder builder_;
    std::size_t max_steps_;
    uint64_t begin_;
    uint64_t extra_bytes_;
    bool bad_ = false;  // a time too fine to count
    int bad_line_ = 0;
    bool past_steps_ = false;  // the music has gone on longer than the kept steps can last
    bool refused_ = false;
    AbcProblem problem_;
    uint64_t notes_ = 0;

    Ratio position_{};  // whole notes from the start
    // The time where the last note stopped, until the tempo changes.
    bool last_known_ = false;
    Ratio last_stop_{};
    MidiTime last_units_ = 0;
    std::vector<TempoSegment> tempos_;  // in order of position, from the bar's start
    Ratio bar_start_{};

    std::vector<Sound> sounds_;
    std::vector<uint32_t> free_;
    std::vector<uint32_t> waiting_;                // sounds whose start the melody has not had
    std::vector<std::pair<int, uint32_t>> ties_;  // pitch -> its open sound, by pitch
    std::vector<std::pair<int, uint32_t>> next_ties_;
    std::vector<uint32_t> ready_;
    // What the melody has: of each key, how many open sounds, and until
    // when the others sound.
    std::array<int, 128> sounding_{};
    std::array<int, 128> open_{};
    std::array<MidiTime, 128> until_{};
    std::array<bool, 128> has_until_{};
    std::array<bool, 128> started_{};
    std::set<std::pair<MidiTime, int>> ends_;
};

}  // namespace abc
