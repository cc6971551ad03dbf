// Replacing a file so that, at every moment, it is either the old file whole
// or the new file whole, with the file it replaces kept under a backup name
// where that can be done.
//
// The new content goes into a fresh temporary file beside the old one, which
// is flushed to the disk and then renamed over it. A name that is a symbolic
// link stays one: the file it leads to is replaced, in its own directory.
// Only a regular file that the user may write is ever replaced.
#pragma once

#include <limits.h>

#include <cstdio>

// One replacement in progress.
struct FileReplacement {
    char target[PATH_MAX];  // the file replaced: the name given, or where its links lead
    char temp[PATH_MAX];    // the new file until it is renamed to target
    std::FILE* file;        // open on temp for writing
};

// Finds the file that `name` stands for, and creates a new temporary file
// beside it (with the old file's permissions when there is one) open for
// writing. False when the file is not a regular file, the user may not write
// it, or the temporary file cannot be made; nothing is left behind then.
bool begin_replace(FileReplacement& replacement, const char* name);

// Closes the temporary file and removes it: the write failed.
void abandon_replace(FileReplacement& replacement);

// Flushes the temporary file to the disk and closes it, keeps the old file
// (if any) as `backup_name` where it can (nullptr: no backup), renames the
// temporary file over the old one and flushes the directory. True when the
// new file is in place. On failure the temporary file is removed and the old
// file is still there.
bool finish_replace(FileReplacement& replacement, const char* backup_name);
