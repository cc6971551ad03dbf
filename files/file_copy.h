// A copy of a regular file, for a backup or a kept file where no second
// link can be made (another file system), and the permissions of a new file
// that stands for an old one.
#pragma once

#include <sys/stat.h>

#include "files/file_error.h"
#include "files/temp_file.h"

// The permission bits for the new file `fd` that stands for the file `old`.
// It gets the old owner and group where the user may give them (root may; a
// member of the group may give the group) and then the old bits, without
// set-ID and sticky bits. Where owner or group stay others than the old
// ones, the bits would name other people than they did: then group and
// others get only what the old file gave to everyone. The owner may always
// read it back and write it.
mode_t mode_standing_for(const struct stat& old, int fd);

// Copies the regular file `from` in the directory `from_dir` into a new
// temporary file for the name `beside` in the directory `dir`, with the
// permissions of mode_standing_for, flushed to the disk; `out` is then ready
// to be put in place. Reads no more than the size `from` had when opened,
// so that nothing can make the copy fill the disk.
bool copy_into_temp(int from_dir, const char* from, int dir, const char* beside, TempFile& out, FileError& error);

// Copies what the descriptor `in` holds, `size` bytes from its start, to the
// descriptor `out` at its position: false with the reason.
bool copy_bytes(int in, off_t size, int out, FileError& error);
