#include "song/unsaved_edits.h"

#include "song/song_store.h"

namespace {

Note file_notes[MAX_NOTES];
int16_t file_note_count = 0;
// A load has put the file's notes in memory and the copy waits for the
// renumbering; until then the song is the file's.
bool load_pending = false;

}  // namespace

void note_song_in_file() {
    for (int16_t i = 0; i < note_count; ++i) file_notes[i] = note_table[i];
    file_note_count = note_count;
    load_pending = false;
}

void note_song_loaded() { load_pending = true; }

void note_song_renumbered() {
    if (load_pending) note_song_in_file();
}

bool song_has_unsaved_edits() {
    if (load_pending) return false;
    if (note_count != file_note_count) return true;
    for (int16_t i = 0; i < note_count; ++i)
        if (note_table[i].pitch != file_notes[i].pitch || note_table[i].length != file_notes[i].length) return true;
    return false;
}
