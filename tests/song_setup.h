// Putting a song in place in tests.
#pragma once

#include <span>

#include "song/song_store.h"

// Puts the notes in the song store, closed by the end mark. Nothing else of
// the store changes; a test renumbers where it needs note_info.
inline void put_notes(std::span<const Note> notes) {
    note_count = static_cast<int16_t>(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) note_table[i] = notes[i];
    note_table[note_count] = {PITCH_END, 0};
}
