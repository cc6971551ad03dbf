// Reads one tune of an ABC file (the 2.1 standard, as abc2midi plays it)
// into the melody line of its first voice (formats/melody_line.h): at each
// moment the highest sounding note, as a MIDI file's import takes it.
//
// What it plays: notes and rests with their lengths (L:, multipliers, Z bar
// rests), the key (modes, explicit accidentals, K:none, K:HP) and the
// accidentals of the bar (for the letter in every octave, or as
// %%propagate-accidentals or I:propagate-accidentals say: not, octave,
// pitch; a tie carries one into the next bar), ties, broken rhythm (> and <, 3:1 or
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
// What it refuses is listed in formats/abc_events.h.
//
// The file is read as a stream, once to check the tune and once more as it
// plays (a repeat or part by reading its text again), so that memory holds
// the steps kept and a few blocks of text, whatever the size of the file,
// its lines, chords or repeats. What a tune plays beyond a million notes is
// not worked out; a tune whose repeats and parts go on reading far beyond
// its own length before its kept steps are complete is refused. A bar with
// a voice overlay is held whole, up to 65536 notes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "formats/byte_source.h"
#include "formats/melody_line.h"

struct AbcTune {
    int number = 0;      // its X: field
    std::string title;   // its first T: field
    int32_t bar_ms = 0;  // one bar of the first meter at the first tempo; 0 for none
    Melody melody;       // the first voice's melody line, its first max_steps steps
};

struct AbcProblem {
    int line = 0;  // 1-based line of the file; 0 for the file as a whole
    std::string message;
};

// The tune with reference number `number` (X:), or the file's first tune.
// False with the problem when there is no such tune, it cannot be read, or
// the file cannot ("cannot be read"). The file is read `block_bytes` at a
// time.
bool read_abc_tune(ByteSource& bytes, std::optional<int> number, std::size_t max_steps, AbcTune& tune,
                   AbcProblem& problem, std::size_t block_bytes = 64 << 10);
// The same for text in memory.
bool read_abc_tune(std::string_view text, std::optional<int> number, std::size_t max_steps, AbcTune& tune,
                   AbcProblem& problem);
