// Replacing a file in the current directory so that, at every moment, it is
// either the old file whole or the new file whole, with the file it replaces
// kept under a backup name.
//
// The new content goes into a fresh temporary file beside the old one, which
// is flushed to the disk and then renamed over it.
#pragma once

#include <cstdio>

// Creates a new temporary file beside `name` (with the old file's
// permissions when there is one) and opens it for writing. nullptr when it
// cannot be created; nothing is left behind then.
std::FILE* begin_replace(const char* name);

// Closes the temporary file of begin_replace and removes it: the write failed.
void abandon_replace(std::FILE* file);

// Flushes the temporary file to the disk and closes it, keeps the file now
// called `name` (if any) as `backup_name`, renames the temporary file to
// `name` and flushes the directory. True only when all of that worked and the
// new file is in place. On any failure the temporary file is removed and
// `name` still holds the old file.
bool finish_replace(std::FILE* file, const char* name, const char* backup_name);
