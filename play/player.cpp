#include "play/player.h"

#include "console/console.h"
#include "screen/machine_profile.h"

// Sound arrives with the player.
void sound_pitch(int16_t) {}
int16_t play_step(const Note*, int16_t&, int16_t&) { return -1; }
void play_song(int16_t) {
    tone_off();
    clear_and_pause();
}
