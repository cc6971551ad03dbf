// The song file ZIMBELA.TXT in the current directory: signed decimal pairs
// of pitch and length, one line per measure as written.
#pragma once

constexpr const char* SONG_FILE_NAME = "ZIMBELA.TXT";
// The file that a save replaced, kept beside it.
constexpr const char* BACKUP_FILE_NAME = "ZIMBELA.BAK";

// Replaces the song with the file's notes; an empty song when the file is
// missing or bad. Cursor and staff scroll go to 0; the screen is cleared.
void load_song();

// Writes the song store to the file `name` as save_song writes it, through
// a temporary file, so that `name` is always either the old file whole or
// the new one; the old file is kept as `backup_name` where that can be done
// (nullptr: no backup). A link is followed and stays. Shows nothing. True
// when the new file is in place.
bool write_song_file(const char* name, const char* backup_name);

// Writes the song to the file, shows on row 12 whether that worked, waits a
// second and clears the screen. The song in memory is not changed.
void save_song();
