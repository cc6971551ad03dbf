// Reads one tune of an ABC file (the 2.1 standard, as abc2midi plays it)
// into the notes its first voice sounds, with exact times, for the melody
// line that a MIDI file's import takes too.
//
// What it plays: notes and rests with their lengths (L:, multipliers, Z bar
// rests), the key (modes, explicit accidentals, K:none, K:HP) and the
// accidentals of the bar (for the same letter in the same octave; a tie
// carries one into the next bar), ties, broken rhythm (> and <, 3:1 or
// %%MIDI ratio), tuplets ((3, (p:q:r), chords (all sounding as long as the
// first note, as abc2midi has it), repeats (|: :| ::, first and second
// endings [1 [2, lists such as [1,3), parts (P:(AB)2 in the header and P:A
// labels in the body), tempo changes (Q:), changes of key, meter and unit
// length in the body, voice overlays (&) within a bar, transposition
// (%%MIDI transpose, transpose=, octave=, clefs with -8 and +8), and
// %%MIDI channel 10 (its notes are percussion).
//
// What it leaves out: other voices, grace notes, chord symbols and
// annotations, decorations (staccato, trills, fermatas: the written notes
// are played as written), slurs, lyrics, and the typesetting directives.
//
// What it refuses, with the line: microtones, macros (m:), overlays across
// bar lines ((& ... &)), endings with a text label, keys beyond 7 sharps or
// flats, and anything it does not know.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "transfer/midi_reader.h"

struct AbcTune {
    int number = 0;      // its X: field
    std::string title;   // its first T: field
    MidiMusic music;     // the first voice as played
    int32_t bar_ms = 0;  // one bar of the first meter at the first tempo; 0 for none
};

struct AbcProblem {
    int line = 0;  // 1-based line of the file; 0 for the file as a whole
    std::string message;
};

// The tune with reference number `number` (X:), or the file's first tune.
// False with the problem when there is no such tune or it cannot be read.
bool read_abc_tune(std::string_view text, std::optional<int> number, AbcTune& tune, AbcProblem& problem);
