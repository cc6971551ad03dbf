// A melody as sheet music: what MusicXML and ABC write.
//
// Time is counted in units of 1/480 of the meter's quarter, in which every
// plain value down to the 128th (15 units) and the triplets and quintuplets
// written are whole. Each step's start and end are rounded to the nearest
// unit from its exact time, so that nothing drifts, then to the nearest
// 128th, or to the nearest note of a triplet or quintuplet where that is
// within 3 units and nearer; a note that rounds to no length is left out.
//
// Triplets (three in the time of two) of quarters over a half, of eighths
// over a quarter, of sixteenths over an eighth, and quintuplets of
// sixteenths over a quarter, each on its own beat of that length, are
// written as such; a note that goes over the group's edge is tied there.
//
// Bars are the time signature's, the first one shorter where the meter has
// a pickup (the music before its first bar line); a note that crosses a bar line is split
// there and tied. Each piece is written as the longest note values that fit,
// dotted ones included, tied to each other; rests the same way, and a bar
// with nothing but a rest gets a whole-bar rest. The last bar is filled up
// with rests.
//
// A part that play repeats (the same notes of the song played again at once)
// is written once between repeat barlines when it starts and ends on bar
// lines and the writer takes its count; otherwise it is written out as often
// as it plays.
//
// Within each beat, notes shorter than a quarter are beamed together: a
// quarter's worth in time signatures of 4, and in those of 8 and 16 a
// dotted quarter or dotted eighth where the numerator is a multiple of 3.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "formats/pitch_spelling.h"
#include "formats/played_note.h"
#include "formats/song_meter.h"

constexpr uint32_t SCORE_UNITS_PER_QUARTER = 480;
constexpr uint32_t SCORE_128TH_UNITS = SCORE_UNITS_PER_QUARTER / 32;

// Note values by their log2 size: 0 the 128th note, 7 the whole note, 8 the
// breve (two whole notes, the longest bar of 8/4).
struct NoteValue {
    uint8_t log2;  // 0..8
    uint8_t dots;  // 0 or 1
    // Its written length in units (a note of a tuplet lasts less).
    uint32_t units() const { return (SCORE_128TH_UNITS << log2) + (dots ? (SCORE_128TH_UNITS << log2) / 2 : 0); }
};

// A note's place in a tuplet: `actual` notes in the time of `normal`.
struct Tuplet {
    uint8_t actual = 0;  // 0: no tuplet
    uint8_t normal = 0;
    bool start = false;  // the group's first note
    bool stop = false;   // its last
};

enum class Beam : uint8_t { None, Begin, Continue, End };

struct ScoreNote {
    uint8_t pitch;          // MIDI number; 0 for a rest
    SpelledPitch spelled;   // for a note
    uint32_t start;         // units from the start of its bar
    uint32_t units;         // its length: value.units() (less in a tuplet), or the bar's for a whole-bar rest
    NoteValue value;
    bool tie_start = false;  // tied to the next note
    bool tie_stop = false;   // tied from the previous note
    bool whole_bar_rest = false;
    Beam beam = Beam::None;
    Tuplet tuplet{};
};

struct ScoreBar {
    std::vector<ScoreNote> notes;
    bool repeat_start = false;  // a forward repeat barline at its start
    uint16_t repeat_times = 0;  // a backward repeat at its end: the part plays this often (2 or more)
};

struct Score {
    TimeSignature signature;
    double quarter_ms;       // the meter's quarter
    uint32_t bar_units;      // units a bar
    uint32_t beam_units;     // units of a beamed group
    uint32_t pickup_units;   // the first bar's music, when it is shorter (a pickup); 0 when whole
    int8_t fifths;           // the key signature
    bool minor;              // the relative minor of that key
    bool bass_clef;          // more of the notes below middle C than not
    std::vector<ScoreBar> bars;
};

// steps: every step of play in order, rests (pitch 0) included, the next one
// starting where one ends. repeat_allowed(times) says whether the writer can
// show a part played that many times with repeat barlines.
Score lay_out_score(std::span<const PlayedNote> steps, const Meter& meter,
                    const std::function<bool(uint16_t times)>& repeat_allowed);
