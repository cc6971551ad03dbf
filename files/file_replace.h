// Replacing a file so that, at every moment, it is either the old file whole
// or the new file whole, with the file it replaces kept under a backup name
// where that can be done. The one way every file of the programs is written.
//
// The new content goes into a temporary file beside the old one
// (files/temp_file.h), which is flushed to the disk and then renamed over
// it; the directory is flushed after. A name that is a symbolic link stays
// one: the file it leads to is replaced, in its own directory, where the
// link may be followed (files/resolve_path.h). Only a regular file that the
// user may write is ever replaced. The new file has the old one's
// permissions, never its set-user-ID, set-group-ID or sticky bit.
#pragma once

#include <limits.h>
#include <sys/stat.h>

#include <cstddef>

#include "files/file_error.h"
#include "files/temp_file.h"

// One replacement in progress.
struct FileReplacement {
    char target[PATH_MAX];  // the file replaced: the name given, or where its links lead
    TempFile temp;          // the new file until it is renamed to target
    bool exists = false;    // whether there is an old file
    struct stat old {};     // the old file, when there is one
    FileError error;        // why the last step failed
};

// Finds the file that `name` stands for and creates the new file beside it,
// open for writing (temp.fd). False with the reason in `error` when the
// name is no regular file, the user may not write it, or no file can be made
// beside it; nothing is left behind then.
bool begin_replace(FileReplacement& replacement, const char* name);

// Writes bytes to the new file; false with the reason in `error`.
bool replace_write(FileReplacement& replacement, const void* bytes, std::size_t count);

// Removes the new file: the write failed.
void abandon_replace(FileReplacement& replacement);

// Flushes the new file to the disk, keeps the old file (if any) as
// `backup_name` where it can (nullptr: no backup), renames the new file over
// the old one and flushes the directory. True when the new file is in place.
// On failure the new file is removed and the old file is still there.
bool finish_replace(FileReplacement& replacement, const char* backup_name);
