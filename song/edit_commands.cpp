#include "song/edit_commands.h"

#include "song/saturate16.h"
#include "song/song_store.h"

void insert_note() {
    if (note_count == MAX_NOTES) return;
    for (int i = note_count; i >= cursor; --i) note_table[i + 1] = note_table[i];
    if (note_table[cursor].pitch < 0) note_table[cursor] = {DEFAULT_PITCH, DEFAULT_LENGTH};
    ++note_count;
    song_edited();
}

void change_pitch(int16_t step) {
    if (cursor == note_count) return;
    // A repeat count stepped below -32768 stays at -32768.
    int16_t p = saturate16(int32_t{note_table[cursor].pitch} + step);
    if (p > PITCH_HIGHEST) p = PITCH_HIGHEST;
    if (p >= 1 && p <= 20) p = step < 0 ? PITCH_REST : PITCH_LOWEST;
    if (p == PITCH_END) p = step < 0 ? -2 : PITCH_REST;
    note_table[cursor].pitch = p;
    song_edited();
}

void toggle_rest() {
    if (cursor == note_count) return;
    Note& note = note_table[cursor];
    note.pitch = note.pitch == PITCH_REST ? DEFAULT_PITCH : PITCH_REST;
    song_edited();
}

void change_length(int16_t step) {
    if (cursor == note_count) return;
    Note& note = note_table[cursor];
    // A length or span stepped past 32767 stays at 32767.
    int16_t n = saturate16(int32_t{note.length} + step);
    int16_t c = note_info[cursor].length_class;
    int16_t d = step < 0 ? -1 : 1;
    if (note.pitch < 0) {
        note.length = n;
    } else if ((c >= 1 && c <= 13) || n < 0) {
        // c + d lies in 0..14 whenever note_info is current (class 14 gets
        // here only with a negative n, so d is -1); the clamp keeps a stale
        // class from reading outside the table.
        int16_t index = static_cast<int16_t>(c + d);
        if (index < 0) index = 0;
        if (index > 14) index = 14;
        note.length = length_steps[index];
    } else {
        for (int16_t k = 1; k <= 13; ++k)
            if (length_steps[k] == n) {
                n = static_cast<int16_t>(n + d);
                break;
            }
        note.length = n;
    }
    song_edited();
}

void transpose_song(int16_t step) {
    for (int i = 0; i < note_count; ++i) {
        int16_t p = note_table[i].pitch;
        if (p > 0 && (p + step < PITCH_LOWEST || p + step > PITCH_HIGHEST)) return;
    }
    for (int i = 0; i < note_count; ++i)
        if (note_table[i].pitch > 0) note_table[i].pitch = static_cast<int16_t>(note_table[i].pitch + step);
    song_edited();
}
