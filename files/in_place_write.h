// The fallback of files/file_replace.h for a file that the user may write
// in a directory that they may not: no new file can be made beside it, so
// the old file is first copied whole into the user's state directory, then
// written over in place and flushed.
#pragma once

#include "files/file_replace.h"

// Keeps the old file's copy (named after the last part of `keep_as`, the
// first free name of its series) and opens the old file for writing from
// its start, truncated (temp.fd). False with the reason when the copy cannot
// be made: then nothing is written.
bool begin_in_place(FileReplacement& replacement, const char* keep_as);

// Flushes the file to the disk; backup_path names the copy.
bool finish_in_place(FileReplacement& replacement);

// After a failed write: the old content back from its copy, flushed.
void undo_in_place(FileReplacement& replacement);

// Closes the copy held open for undo_in_place.
void close_kept_copy(FileReplacement& replacement);
