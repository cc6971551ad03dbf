// The beat and the meter of a melody for sheet music and MIDI: the length
// of its quarter note, its time signature and its pickup.
//
// Unless the user gives them, all are found from the music. The quarter is
// the one under which the lengths of the notes and rests are the simplest
// note values (quarters, eighths and halves before dotted values, sixteenths
// and wholes, these before triplets, quintuplets and finer values), at a
// beat (a quarter, or a dotted quarter) not far from 110 a minute where
// several fit as well, in whole quarters a minute (what an ABC tempo can
// say), and of the whole tempos next to it that the lengths fit alike, the
// one from whose beat the notes drift least over the song; the song's own
// quarter of 480 ms wins a tie. A tempo at which a measure given is no
// usual bar (2, 3 or 4 quarters, or in compound music 1 to 4 dotted
// quarters; not 8/4 or 18/8) is taken only where the lengths fit it much
// better.
//
// The bar is the measure's length in that quarter, to the nearest eighth,
// where the measure was given or where the standard measure is a usual bar
// of it; otherwise four quarters, or two dotted quarters where the music is
// compound. A bar of a whole number of dotted quarters is compound (6/8,
// 9/8, 12/8, 3/8) where the music is; otherwise it is counted in quarters
// (2/4, 3/4, 4/4 ...), or in eighths where it is no whole number of them
// (5/8, 7/8). The music is compound where fewer of its notes cross
// dotted-quarter beats than cross quarter beats, each beat placed where it
// fits best. The music may start with a pickup of whole eighths, less than
// half a bar, before the first bar line: the one that puts clearly more of
// the notes' length on bar lines than none does.
#pragma once

#include <cstdint>
#include <span>

#include "formats/played_note.h"
#include "formats/time_signature.h"

struct Meter {
    TimeSignature signature;
    double quarter_ms = QUARTER_NOTE_MS;
    double pickup_ms = 0;  // the music before the first bar line; 0: it starts on one

    double bar_quarters() const { return 4.0 * signature.numerator / signature.denominator; }
    double tempo_bpm() const { return 60000.0 / quarter_ms; }
};

struct MeterGiven {
    int32_t tempo_bpm = 0;            // 0: found from the music
    TimeSignature signature{0, 0};    // numerator 0: found
    int32_t measure_ms = 1920;
    bool measure_given = false;       // the user's measure, not the standard one
};

constexpr int32_t MIN_TEMPO_BPM = 20;
constexpr int32_t MAX_TEMPO_BPM = 400;

// steps: every step of play in order (rests, pitch 0, included).
Meter find_meter(std::span<const PlayedNote> steps, const MeterGiven& given);
