// The song as key 2 plays it: the core's player runs from the start of the
// song, without the screen following, on a render host, and its tone
// changes are kept with their times from the start of play.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sound/tone_log_render.h"
#include "transfer/played_note.h"

// Longer plays are not exported: ten hours of 16-bit mono at 48 kHz is
// close to the 4 GiB a WAV file can hold.
constexpr uint64_t MAX_RENDER_MS = 10ull * 60 * 60 * 1000;
constexpr std::size_t MAX_RENDER_CHANGES = 4'000'000;

struct SongPlay {
    std::vector<ToneChange> changes;  // from time 0, the start of play
    std::vector<PlayedNote> notes;    // the tones that last, with their pitches
    uint32_t end_ms = 0;              // where the last note or rest ends
};

// Loads the song at path and plays it on a render host. False with the
// reason in error when the song cannot be loaded or plays too long.
bool play_song_file(const std::string& path, SongPlay& play, std::string& error);
