// One step of play as it sounds: start and length in milliseconds from the
// start of the music, its pitch in semitones (60 middle C, as MIDI numbers
// them; 0 for a rest), and the place in the song it was played from, so that
// a part that play repeats can be told from new music.
#pragma once

#include <cstdint>

struct PlayedNote {
    uint32_t start_ms;
    uint32_t length_ms;
    uint8_t pitch;
    uint16_t entry = 0;  // index of the song's note that sounded

    bool operator==(const PlayedNote&) const = default;
};
