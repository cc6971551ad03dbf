// A note as it sounds: start and length in milliseconds from the start of
// the music, and its pitch in semitones (60 middle C, as MIDI numbers them).
#pragma once

#include <cstdint>

struct PlayedNote {
    uint32_t start_ms;
    uint32_t length_ms;
    uint8_t pitch;

    bool operator==(const PlayedNote&) const = default;
};
