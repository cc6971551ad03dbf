// Whether the song in memory holds edits that ZIMBELA.TXT does not. The
// notes are compared with a copy of the notes that the file holds: taken
// when a save has written them, and after a load at the next renumbering,
// since renumbering repairs repeat marks that a file may have wrong and that
// is no edit. The measure length, the cursor and the staff scroll are not in
// the file and count for nothing; an edit undone by hand leaves nothing
// unsaved.
#pragma once

// The file holds the notes in memory now: after a successful save, and at
// start-up, when nothing has been edited yet.
void note_song_in_file();
// The notes were just read from the file (or the file gave none).
void note_song_loaded();
// The command loop has renumbered the song.
void note_song_renumbered();

bool song_has_unsaved_edits();
