// Whether the song in memory holds edits that its file does not. The song
// file's load and save say when the file holds the song (the store's
// generation then); any later change of the notes moves the generation on
// (song/song_store.h). The measure length, the cursor and the staff scroll
// are not in the file and count for nothing; renumbering's repair of repeat
// marks that a file has wrong is no edit; an edit undone by hand leaves
// nothing unsaved.
#pragma once

// The file holds the song in memory now: after a load or a successful save,
// and at the start of a run, before anything is edited.
void mark_song_as_in_file();

bool song_has_unsaved_edits();
