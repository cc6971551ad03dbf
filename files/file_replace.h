// Replacing a file so that, at every moment, it is either the old file whole
// or the new file whole, with the file it replaces kept under a backup name
// where that can be done. The one way every file of the programs is written.
//
// The name is walked once (files/resolve_path.h): a link is followed where
// the shared-directory rule lets it be, and stays a link; the file it leads
// to is replaced, in its own directory. From then on everything happens
// relative to that directory's descriptor: the new content goes into a
// temporary file in it (files/temp_file.h), which is flushed to the disk and
// renamed over the old file; the directory is flushed after. Whatever is
// renamed or swapped for a link meanwhile, the file lands in the directory
// that was checked. Only a regular file that the user may write is ever
// replaced. The new file has the old one's permissions, never its
// set-user-ID, set-group-ID or sticky bit.
//
// A file that the user may write in a directory that they may not is
// written in place instead, after a copy of the old file is kept whole in
// the user's state directory (files/state_directory.h): `in_place` and
// `backup_path` say so, for the message.
#pragma once

#include <limits.h>
#include <sys/stat.h>

#include <cstddef>

#include "files/file_error.h"
#include "files/resolve_path.h"
#include "files/temp_file.h"

// What became of the old file.
enum class BackupResult {
    None,    // no old file, or no backup asked for
    Kept,    // the old file is kept whole at backup_path
    Failed,  // asked for and not made (backup_error: "is a directory" ...); the new file is saved all the same
};

// One replacement in progress.
struct FileReplacement {
    PinnedPath target;   // the file replaced: its directory and name; target.path for messages
    PinnedPath keep_at;  // the backup's directory and name, pinned with the target (keep_as)
    char keep_as[PATH_MAX] = "";  // the backup's name as given
    TempFile temp;       // the new file until it is renamed (temp.fd: where the bytes go)
    bool exists = false; // whether there is an old file
    struct stat old {};  // the old file, when there is one
    FileError error;     // why the last step failed
    bool in_place = false;                    // written into the old file itself (see above)
    BackupResult backup = BackupResult::None; // set by finish_replace or replace_keep_old_in_series
    FileError backup_error;                   // why there is no backup, when Failed
    char backup_path[PATH_MAX] = "";          // where the old file is kept, when Kept
    int kept_copy = -1;                       // in place: the copy of the old file, open for reading
};

// Finds the file that `name` stands for and creates the new file beside it,
// open for writing (temp.fd). False with the reason in `error` when the
// name is no regular file, the user may not write it, or no file can be made
// beside it; nothing is left behind then. `keep_as` is the backup name
// that finish_replace will be given (or nullptr), pinned now with the
// target; it also lets the old file be written in place where nothing can
// be made beside it, its copy in the state directory then named after the
// last part of `keep_as`.
bool begin_replace(FileReplacement& replacement, const char* name, const char* keep_as = nullptr);

// Writes bytes to the new file; false with the reason in `error`.
bool replace_write(FileReplacement& replacement, const void* bytes, std::size_t count);

// Opens the old file for reading, in the pinned directory, never following
// a link: the descriptor, or -1.
int replace_open_old(const FileReplacement& replacement);

// Keeps the old file under the first free name of the series of `series`
// (a path; files/new_file.h) instead of as a backup: backup and backup_path
// say how that went. In the backup's pinned directory when the series is
// beside the backup. For a file that no later save may write over.
bool replace_keep_old_in_series(FileReplacement& replacement, const char* series);

// Removes the new file: the write failed. (In place: the old content is
// written back from its copy, as far as that can be.)
void abandon_replace(FileReplacement& replacement);

// Flushes the new file to the disk, keeps the old file (if any) as
// `backup_name` where it can (nullptr: no backup), renames the new file over
// the old one and flushes the directory. True when the new file is in place.
// On failure the new file is removed and the old file is still there.
bool finish_replace(FileReplacement& replacement, const char* backup_name);
