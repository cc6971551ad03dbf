// The song file (ZIMBELA.TXT in the current directory, or the song named on
// the command line: song/song_names.h): signed decimal pairs of pitch and
// length, one line per measure as written.
#pragma once

#include <cstddef>

#include "files/file_error.h"
#include "song/song_names.h"

// What reading a song file found.
enum class SongFileState {
    Missing,  // no file of that name
    Good,     // a song file (also one with no notes)
    Bad,      // something else: not a regular file, unreadable, not pairs of valid numbers
};

// Replaces the song with the file's notes; an empty song when the file is
// missing or bad, and for a bad file the message that it could not be read,
// shown for a second. Cursor and staff scroll go to 0; the screen is
// cleared.
void load_song();

// What load_song does to the song store, from the file `name`, without the
// screen: false when the file is missing, not a regular file or bad (the
// song is empty then), true for a good file, also one with no notes.
bool read_song_file(const char* name);
// The same, telling a missing file from a bad one.
SongFileState read_song_file_state(const char* name);
// What the file `name` is, without touching the song store.
SongFileState song_file_state(const char* name);

// Writes the song store to the file `name` as save_song writes it, through
// a temporary file, so that `name` is always either the old file whole or
// the new one (files/file_replace.h). With a `backup_name` (a save, an
// import) the old file is kept: a song file as `backup_name`, a bad file
// under the first free name of `bad_name`'s series, so that no later save
// writes over it. A link is followed and stays. Shows nothing. True when the
// new file is in place; the reason in `error` when not.
bool write_song_file(const char* name, const char* backup_name, const char* bad_name, FileError& error);
bool write_song_file(const char* name, const char* backup_name);

// Writes the song store as a new file with the permission bits `mode` (less
// the umask) under the first free name of `path`'s series (path, path.1,
// ...), never replacing anything; the name taken into `chosen`.
bool write_song_new_file(const char* path, unsigned mode, char* chosen, std::size_t size, FileError& error);

// Writes the song to the file, shows on row 12 whether that worked, waits a
// second and clears the screen. The song in memory is not changed.
void save_song();

// The message of a save that failed, as save_song shows it.
void show_save_failed();
