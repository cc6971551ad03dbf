// The song as key 2 plays it: the core's player steps from the start of the
// song, without the screen following, on the virtual clock of the virtual
// host; every step with the note it played (the notes) and the tone changes
// with their times from the start of play (the sound). A notation export
// keeps the notes; an audio export takes the sound as it comes, keeping
// nothing, so that its memory is the same however long the song plays.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "formats/played_note.h"
#include "sound/tone_log_render.h"
#include "virtual_host/virtual_host.h"

// Longer plays are not exported: ten hours of 16-bit mono at 48 kHz is
// close to the 4 GiB a WAV file can hold.
constexpr uint64_t MAX_RENDER_MS = 10ull * 60 * 60 * 1000;
constexpr std::size_t MAX_RENDER_STEPS = 4'000'000;

struct SongPlay {
    std::vector<ToneChange> changes;  // from time 0, the start of play
    std::vector<PlayedNote> steps;    // every note and rest played, in order
    uint32_t end_ms = 0;              // where the last note or rest ends
};

// Loads the song at path and plays it, keeping the notes and the sound.
// False with the reason in error when the song cannot be loaded or plays
// too long.
bool play_song_file(const std::string& path, SongPlay& play, std::string& error);

// The sound of the song at path, played on a virtual host of its own while
// this lives: load() loads it and plays it through once for its length,
// play() plays it again and hands each tone change on as it comes.
class SongSound {
public:
    // False with the reason in error when the song cannot be loaded or
    // plays too long.
    bool load(const std::string& path, std::string& error);
    uint32_t end_ms() const { return end_ms_; }
    // False when tone refused a change (the rest is not played).
    bool play(const std::function<bool(const ToneChange&)>& tone);

private:
    VirtualHost host_;  // attached while it lives
    uint32_t end_ms_ = 0;
};
