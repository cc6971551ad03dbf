// Keys 7 and 8 on the screen: the song file loaded or saved
// (song/song_file.h), with what the user is shown.
#pragma once

// Replaces the song with the file's notes; an empty song when the file is
// missing or bad, and for a bad file the message that it could not be read,
// shown for a second. Cursor and staff scroll go to 0. A file that could
// not be read at all (no descriptors left, an I/O error ...) replaces
// nothing: the same message, with the reason under it. The screen is
// cleared.
void load_song();

// Writes the song to the file, shows on row 12 whether that worked, waits a
// second and clears the screen. The song in memory is not changed.
void save_song();

// The message of a save that failed, as save_song shows it.
void show_save_failed();
