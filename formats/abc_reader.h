// Reads one tune of an ABC file (the 2.1 standard, as abc2midi plays it)
// into the melody line of one voice (formats/melody_line.h): at each moment
// the highest sounding note, as a MIDI file's import takes it. The voice is
// the one asked for (its V: id), or the first whose music holds pitched
// notes.
//
// What it plays: notes and rests with their lengths (L:, multipliers, Z bar
// rests), the key (modes, explicit accidentals, K:none, K:HP) and the
// accidentals of the bar (for the letter in every octave, or as
// %%propagate-accidentals or I:propagate-accidentals say: not, octave,
// pitch; a tie carries one into the next bar), ties, broken rhythm (> and
// <, 3:1 or %%MIDI ratio), tuplets ((3, (p:q:r), chords (all sounding as
// long as the first note, as abc2midi has it), repeats (|: :| ::, first and
// second endings [1 [2, lists such as [1,3), parts (P:(AB)2 or P:A999 in
// the header and P:A labels in the body), tempo changes (Q:), changes of
// key, meter and unit length in the body, transposition (%%MIDI transpose,
// transpose=, octave=, clefs with -8 and +8), and %%MIDI channel 10 (its
// notes are percussion).
//
// What it leaves out: other voices, voice overlays (& to the bar line, the
// second part of (& ... & ... &): they belong to other voices), grace
// notes, chord symbols and annotations, decorations (staccato, trills,
// fermatas: the written notes are played as written), slurs, lyrics, the
// performance rules of R: (a hornpipe's swing), and the typesetting
// directives. What it refuses is listed in formats/abc_events.h.
//
// The file is read as a stream, the tune's header once for its facts and
// then the tune as it plays (a repeat or part by reading its text again;
// a tune with an order of parts is read once whole first, for its parts),
// so that memory holds the steps kept and a few blocks of text, whatever
// the size of the file, its lines, chords or repeats. Reading stops where
// the melody has more steps than it keeps (or after a million notes): the
// rest is cut, and what it holds is not read. A tune whose repeats and
// parts go on reading far beyond the text they reached before its kept
// steps are complete is refused.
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
    std::string voice;   // the voice read (its V: id; "" for a tune without V: fields)
    // The voice whose music comes first, where it holds no pitched notes
    // and another voice was read; "" otherwise.
    std::string passed_over;
    Melody melody;       // the voice's melody line, its first max_steps steps
    // The melody has more steps than it keeps, or the tune played a million
    // notes: reading stopped there (melody.steps_found counts what was read).
    bool cut = false;
};

// Which tune, which voice, how much.
struct AbcRequest {
    std::optional<int> number;  // the tune X:number, or the file's first
    std::string voice;          // the voice V:voice, or "" for the first with pitched notes
    std::size_t max_steps = 6000;
    std::size_t block_bytes = 64 << 10;  // the file is read so much at a time
    // What playing may read beyond twice the text it reaches and 64 KB for
    // each step, before a tune whose repeats and parts play on and on is
    // refused.
    uint64_t extra_play_bytes = uint64_t{16} << 20;
};

struct AbcProblem {
    int line = 0;  // 1-based line of the file; 0 for the file as a whole
    std::string message;
};

// The tune and voice asked for. False with the problem when there is no
// such tune or voice, it cannot be read, or the file cannot ("cannot be
// read").
bool read_abc_tune(ByteSource& bytes, const AbcRequest& request, AbcTune& tune, AbcProblem& problem);
// The same for text in memory.
bool read_abc_tune(std::string_view text, const AbcRequest& request, AbcTune& tune, AbcProblem& problem);

// The tune numbered `number`, its first voice with pitched notes.
inline bool read_abc_tune(ByteSource& bytes, std::optional<int> number, std::size_t max_steps, AbcTune& tune,
                          AbcProblem& problem, std::size_t block_bytes = 64 << 10) {
    return read_abc_tune(bytes, AbcRequest{number, {}, max_steps, block_bytes}, tune, problem);
}
inline bool read_abc_tune(std::string_view text, std::optional<int> number, std::size_t max_steps, AbcTune& tune,
                          AbcProblem& problem) {
    return read_abc_tune(text, AbcRequest{number, {}, max_steps}, tune, problem);
}
