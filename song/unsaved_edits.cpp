#include "song/unsaved_edits.h"

#include <cstdint>

#include "song/song_store.h"

namespace {

// The generation the file holds, and its notes, for an edit undone by hand.
uint32_t file_generation = 0;
Note file_notes[MAX_NOTES];
int16_t file_note_count = 0;

bool notes_differ_from_file() {
    if (note_count != file_note_count) return true;
    for (int16_t i = 0; i < note_count; ++i)
        if (note_table[i].pitch != file_notes[i].pitch || note_table[i].length != file_notes[i].length) return true;
    return false;
}

}  // namespace

void mark_song_as_in_file() {
    file_generation = song_generation();
    for (int16_t i = 0; i < note_count; ++i) file_notes[i] = note_table[i];
    file_note_count = note_count;
}

bool song_has_unsaved_edits() { return song_generation() != file_generation && notes_differ_from_file(); }
