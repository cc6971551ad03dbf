// Putting a song in place in tests.
#pragma once

#include <span>

#include "song/song_store.h"

// Puts the notes in the song store, closed by the end mark, at the measure
// length in force (song_store_assign: the cursor and the staff scroll go to
// 0). A test renumbers where it needs note_info.
inline void put_notes(std::span<const Note> notes) { song_store_assign(notes, measure_length); }
