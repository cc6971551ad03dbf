/*
 * Turns stored notes into speaker tones and timed pauses. play_song starts at the cursor and loops
 * over play_step, which advances the position and repeat counter it gets by reference. The end
 * mark or a key press stops the loop.
 */
#include "play/player.h"

#include "console/console.h"
#include "screen/editor_frame.h"
#include "screen/machine_profile.h"

namespace {

// Frequency ratio of each semitone above A, times 10000. Stored rather than
// computed: three entries sit one above the nearest integer.
constexpr int16_t semitone_ratios[12] = {10000, 10595, 11225, 11893, 12599, 13349,
                                         14143, 14983, 15874, 16818, 17818, 18877};

// Pitch 21, the lowest A (27.5 Hz), in tenths of a hertz.
constexpr int32_t REFERENCE_FREQUENCY = 275;

}  // namespace

void sound_pitch(int16_t pitch) {
    if (pitch < PITCH_LOWEST) {
        tone_off();
        return;
    }
    int16_t n = static_cast<int16_t>(pitch - PITCH_LOWEST);
    int32_t base = REFERENCE_FREQUENCY;
    while (n >= 12) {
        base = base * 2;
        n = static_cast<int16_t>(n - 12);
    }
    // Rounds to whole hertz: pitch 69 doubles 275 four times to 4400, giving 440.
    int32_t frequency = (semitone_ratios[n] * base + 50000) / 100000;
    tone_on(static_cast<uint16_t>(frequency));
}

int16_t play_step(const Note* notes, int16_t& play_position, int16_t& repeat_counter) {
    int16_t p = notes[play_position].pitch;
    if (p < PITCH_END) {
        // A mark of -3 counts -2, -1, 0: two jumps back, then on, so the passage sounds three
        // times.
        if (repeat_counter == 0) repeat_counter = p;
        ++repeat_counter;
        if (repeat_counter == 0)
            ++play_position;
        else
            play_position = static_cast<int16_t>(play_position - notes[play_position].length);
    }
    int16_t q = notes[play_position].pitch;
    sound_pitch(q);
    if (q == PITCH_END) return -1;
    pause_ms(static_cast<uint16_t>(notes[play_position].length));
    ++play_position;
    return 0;
}

void play_song(int16_t display) {
    int16_t repeat_counter = 0;
    tone_off();
    int16_t play_position = cursor;
    while (kbd_hit()) kbd_getc();
    for (;;) {
        // Checked only between steps, so a sounding note finishes first; the key is not read here.
        if (kbd_hit()) break;
        if (display) redraw_editor(play_position);
        if (play_step(note_table, play_position, repeat_counter) != 0) break;
    }
    tone_off();
    clear_and_pause();
}
