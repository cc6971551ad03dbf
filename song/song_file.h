// The song file on the disk (ZIMBELA.TXT in the current directory, or the
// song named on the command line: song/song_names.h): what reading it
// finds, and writing it whole or not at all, with the old file kept. Its
// text is song/song_text.h; what 7 and 8 show is song/load_save.h.
#pragma once

#include <limits.h>

#include <cstddef>

#include "files/file_error.h"
#include "song/song_names.h"

// What reading a song file found.
enum class SongFileState {
    Missing,  // no file of that name
    Good,     // a song file (also one with no notes)
    Bad,      // something else: a directory, not a regular file, a link refused, not pairs of valid numbers
    // A file that could not be read (no descriptors or memory left, an I/O
    // error, no permission): the reason in the error. Never taken for a bad
    // file, and a load leaves the song in memory as it was.
    Unreadable,
};

// Reads the file `name` into the song store: its notes, or the empty song
// when it is missing or bad. The cursor and the staff scroll go to 0; the
// measure length stays. An unreadable file changes nothing. For a file that
// is missing, could not be opened or could not be read the reason is in
// `error` (a directory, not a regular file, a link refused, errno); a file
// whose text is no song has none (code 0, no reason).
SongFileState read_song_file_state(const char* name, FileError& error);
SongFileState read_song_file_state(const char* name);
// The same: true for a good file, also one with no notes.
bool read_song_file(const char* name);
// What the file `name` is, without touching the song store.
SongFileState song_file_state(const char* name);

// What a save did with the file it replaced, where that is more than
// keeping it as the backup: for the save's message.
struct OldFileKept {
    // Written into the old file itself (a file the user may write in a
    // directory they may not): the old song's copy is at `path`.
    bool in_place = false;
    char path[PATH_MAX] = "";
    // A backup was asked for and none was made (the backup's name is a
    // directory ...): the reason in `error`. The song is saved all the same.
    bool no_backup = false;
    FileError error;
};

// Writes the song store to the file `name` as 8 writes it, through a
// temporary file, so that `name` is always either the old file whole or the
// new one (files/file_replace.h). With a `backup_name` (a save, an import)
// the old file is kept: a song file as `backup_name`, a bad file under the
// first free name of `bad_name`'s series, so that no later save writes over
// it. A link is followed and stays. True when the new file is in place; the
// reason in `error` when not. What became of the old file in `kept`, where
// given.
bool write_song_file(const char* name, const char* backup_name, const char* bad_name, FileError& error,
                     OldFileKept* kept = nullptr);
bool write_song_file(const char* name, const char* backup_name);

// Writes the song store as a new file with the permission bits `mode` (less
// the umask) under the first free name of `path`'s series (path, path.1,
// ...), never replacing anything; the name taken into `chosen`.
bool write_song_new_file(const char* path, unsigned mode, char* chosen, std::size_t size, FileError& error);

// The editor's song file (song_file_name()): the load of 7 and of the start,
// and the save of 8 with its backup, both of which leave the file holding
// the song in memory (song/unsaved_edits.h) when they succeed.
SongFileState load_song_file(FileError& error);
bool save_song_file(FileError& error, OldFileKept& kept);
