// The one voice of a MIDI file's music, as song notes: at each moment the
// highest sounding note (the melody line), percussion (channel 10) left out.
// A note is cut where a higher one starts; when the higher one ends first,
// the lower one, still held, sounds again from there, as a new note. A new
// note-on of the highest key starts a new note too. Silence is rests.
//
// Times are rounded to milliseconds at every boundary from the exact time,
// so lengths add up to the rounded total and nothing drifts; a note that
// rounds to no length is dropped. Pitches outside 21..120 move by octaves
// into the range. Notes and rests longer than 32767 ms are split. The music
// ends where the last track ends, so silence at the end is a rest too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/midi_reader.h"

struct MelodyStep {
    int16_t pitch;      // 21..120, or 0 for a rest
    int16_t length_ms;  // 1..32767

    bool operator==(const MelodyStep&) const = default;
};

constexpr int16_t MELODY_LOWEST_PITCH = 21;
constexpr int16_t MELODY_HIGHEST_PITCH = 120;
constexpr int16_t MELODY_LONGEST_STEP_MS = 32767;

struct Melody {
    std::vector<MelodyStep> steps;  // the first max_steps
    uint64_t steps_found = 0;       // all of them, kept or not
    bool percussion_left_out = false;
};

Melody melody_line(const MidiMusic& music, std::size_t max_steps);

// The melody line built moment by moment, in order of time, from what
// sounds: for the whole music in memory (melody_line) and for a file read as
// a stream alike. It keeps only the steps.
class MelodyBuilder {
public:
    MelodyBuilder(std::size_t max_steps, MidiTime units_per_ms);
    // At `now`, after every note that starts or ends then: how many notes of
    // each key sound, and the keys whose notes start then.
    void moment(MidiTime now, const std::array<int, 128>& sounding, const std::array<bool, 128>& started);
    void percussion_left_out() { melody_.percussion_left_out = true; }
    // The steps found so far, kept or not.
    uint64_t steps_found() const { return melody_.steps_found; }
    // The melody, the music ending at `end`.
    Melody finish(MidiTime end);

private:
    void segment(MidiTime start, MidiTime end, int key);
    void add(int16_t pitch, int64_t length);

    Melody melody_;
    std::size_t max_;
    MidiTime units_per_ms_;
    int top_ = -1;  // the highest sounding key, -1 for none
    MidiTime top_since_ = 0;
    bool any_segment_ = false;
    int64_t at_ms_ = 0;  // where the steps so far end
};
