// The song as key 2 plays it: the core's player steps from the start of the
// song, without the screen following, on the virtual clock of the test
// host; the tone changes are kept with their times from the start of play
// (the sound), and so is every step with the note it played (the notes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sound/tone_log_render.h"
#include "formats/played_note.h"

// Longer plays are not exported: ten hours of 16-bit mono at 48 kHz is
// close to the 4 GiB a WAV file can hold.
constexpr uint64_t MAX_RENDER_MS = 10ull * 60 * 60 * 1000;
constexpr std::size_t MAX_RENDER_STEPS = 4'000'000;

struct SongPlay {
    std::vector<ToneChange> changes;  // from time 0, the start of play
    std::vector<PlayedNote> steps;    // every note and rest played, in order
    uint32_t end_ms = 0;              // where the last note or rest ends
};

// Loads the song at path and plays it. False with the reason in error when
// the song cannot be loaded or plays too long.
bool play_song_file(const std::string& path, SongPlay& play, std::string& error);
