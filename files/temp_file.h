// A new file written beside the file it is for, until it is put in place
// whole or thrown away. Where the file system has O_TMPFILE the file has no
// name while it is written, so that nothing is left even when the process is
// killed; it gets a name only for the moment of its rename. Elsewhere it is
// named "<file>.<process id>-<16 hex digits>.tmp" from the start and locked
// while in use: the command line removes it on the signals that end it
// (remove_temp_files_on_signals), and the next write of the same file
// removes what a killed process left (remove_stale_temp_files).
#pragma once

#include <limits.h>
#include <sys/types.h>

#include <cstddef>

#include "files/file_error.h"

struct TempFile {
    int fd = -1;
    bool unnamed = false;
    char name[PATH_MAX] = "";  // its name while it has one
};

// Creates the file in the directory of `beside` (which need not exist),
// with `mode` less the umask, open for writing.
bool temp_create(TempFile& temp, const char* beside, mode_t mode, FileError& error);
// The same in `directory` itself.
bool temp_create_in(TempFile& temp, const char* directory, mode_t mode, FileError& error);

// Flushes the written file to the disk.
bool temp_sync(TempFile& temp, FileError& error);

// Renames the file over `target` (the same directory) and closes it.
// False, with the temporary file gone, when that fails.
bool temp_rename_over(TempFile& temp, const char* target, FileError& error);

// Gives the file the new name `path` (the same directory), never replacing
// anything there: false with EEXIST when the name is taken, and the file
// stays for another try. On success the file is closed.
bool temp_link_as(TempFile& temp, const char* path, FileError& error);

// Closes and removes the file.
void temp_discard(TempFile& temp);

// Makes a second link to the existing file `existing` under a temporary name
// beside `beside`, for temp_rename_over: the old file under a new name in
// one step. False with the reason (EXDEV, EPERM where links cannot be made).
bool temp_link_existing(TempFile& temp, const char* existing, const char* beside, FileError& error);

// Removes the temporary files of `path` in its directory that their writer
// left: ours by their name and owner, unlocked, and either of a process that
// no longer runs or last written more than ten minutes ago. Nothing else is
// touched.
void remove_stale_temp_files(const char* path);

// For a program without a signal thread of its own (the command line):
// termination, interrupt, hang-up and quit remove the temporary files in use
// before the signal ends the process.
void remove_temp_files_on_signals();

// Flushes the entries of the directory that holds `path` (a rename, a new
// name) to the disk, as far as the file system can.
void sync_directory_of(const char* path);

// Whether a write of a file is under way in this process (between
// temp_create and the file's rename, link or removal): a signal that ends
// the program waits for it.
bool file_write_under_way();

// A scratch file that never gets a name (one is removed at once where the
// file system cannot make it unnamed), in $TMPDIR or /tmp, open for reading
// and writing: the descriptor, or -1 with the reason in `error`.
int scratch_file(FileError& error);
