// The edit commands at the cursor, and transposing the whole song. None of
// them moves the cursor or renumbers; the command loop renumbers after each.
#pragma once

#include <cstdint>

constexpr int16_t DEFAULT_PITCH = 60;    // middle C
constexpr int16_t DEFAULT_LENGTH = 480;  // a quarter note

void insert_note();
void change_pitch(int16_t step);
void toggle_rest();
void change_length(int16_t step);
void transpose_song(int16_t step);
