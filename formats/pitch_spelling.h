// How a melody's pitches are written on the staff: the key signature that
// fits its notes best, and each pitch as a letter with an alteration.
//
// The key is the major key (7 flats to 7 sharps are not all needed: 6 flats
// to 6 sharps) whose scale holds the most of the music, each pitch weighed
// by how long it sounds; a tie goes to fewer accidentals, then to sharps.
// A pitch of the key's scale is written as the key writes it. Any other
// pitch is the scale note below it raised or the one above it lowered: the
// raised one when the melody goes up to it, the lowered one when it goes
// down, and where it neither rises nor falls (the first note, a repeated
// pitch) as the key leans, sharps in sharp keys and C, flats in flat keys.
// Neither way gives a double sharp or flat, nor E#, B#, Cb, Fb where the
// other way avoids them. In the relative minor, its raised leading tone is
// always the raised note (G# in A minor, going up or down).
#pragma once

#include <cstdint>
#include <span>

struct SpelledPitch {
    uint8_t step;   // 0..6: C D E F G A B
    int8_t alter;   // -1 flat, 0, +1 sharp
    int8_t octave;  // scientific octave of the letter: middle C is C4
};

// Fifths of the chosen key: negative for flats, positive for sharps.
// durations[pc] is how long pitch class pc (0 = C) sounds.
int8_t key_for_durations(std::span<const uint64_t, 12> durations);

// The alteration that the key signature of `fifths` gives the letter `step`.
int8_t key_alter(int8_t fifths, uint8_t step);

// pitch in MIDI numbers; previous the pitch heard before it (0: none);
// minor: the music is in the key's relative minor.
SpelledPitch spell_pitch(uint8_t pitch, uint8_t previous, int8_t fifths, bool minor = false);

// The MIDI number a spelling stands for.
int spelled_midi(const SpelledPitch& spelled);
