// A new file written beside the file it is for, until it is put in place
// whole or thrown away, everything done relative to the directory pinned
// when it was made (files/resolve_path.h). Where the file system has
// O_TMPFILE the file has no name while it is written, so that nothing is
// left even when the process is killed; it gets a name only for the moment
// of its rename. Elsewhere it is named ".<file>.<process id>-<16 hex
// digits>.tmp" (files/temp_names.h) from the start and locked while in use:
// the program's signal handling removes it (files/temp_cleanup.h), and the
// next write of the same file removes what a killed process left.
#pragma once

#include <limits.h>
#include <sys/types.h>

#include <cstddef>

#include "files/file_error.h"
#include "files/temp_cleanup.h"

struct TempFile {
    int fd = -1;
    int dir = -1;  // the directory it is in (its own descriptor)
    bool unnamed = false;
    char name[NAME_MAX + 1] = "";  // its name in dir while it has one
    int slot = -1;                 // its entry in the table of files removed on a signal
};

// Creates the file in the directory `dir` for the file named `beside` there
// (which need not exist), with `mode` less the umask, open for writing.
bool temp_create_at(TempFile& temp, int dir, const char* beside, mode_t mode, FileError& error);
// The same in the directory of the path `beside` (walked by the link rule,
// the last part not followed), or in the directory `directory` itself.
bool temp_create(TempFile& temp, const char* beside, mode_t mode, FileError& error);
bool temp_create_in(TempFile& temp, const char* directory, mode_t mode, FileError& error);

// Flushes the written file to the disk.
bool temp_sync(TempFile& temp, FileError& error);

// Renames the file over the name `target` in its directory (the last part
// of `target` when it is a path), flushes the directory and closes it. False, with the temporary
// file gone, when that fails.
bool temp_rename_over(TempFile& temp, const char* target, FileError& error);

// Gives the file the new name `name` in its directory (the last part of a
// path), never replacing anything there: false with EEXIST when the name is
// taken, and the file stays for another try. On success the directory is
// flushed and the file closed.
bool temp_link_as(TempFile& temp, const char* name, FileError& error);

// Closes and removes the file.
void temp_discard(TempFile& temp);

// Makes a second link to the existing file `existing` in `from_dir` under a
// temporary name for `beside` in `dir`, for temp_rename_over: the old file
// under a new name in one step. False with the reason (EXDEV, EPERM where
// links cannot be made).
bool temp_link_existing(TempFile& temp, int from_dir, const char* existing, int dir, const char* beside,
                        FileError& error);

// Flushes the entries of the directory `dir` (a rename, a new name) to the
// disk, as far as the file system can.
void sync_directory(int dir);
