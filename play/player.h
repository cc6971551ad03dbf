// Plays the song through the speaker from the cursor, honouring repeat marks.
#pragma once

#include <cstdint>

#include "song/song_store.h"

void sound_pitch(int16_t pitch);
int16_t play_step(const Note* notes, int16_t& play_position, int16_t& repeat_counter);
void play_song(int16_t display);
