// The names of temporary files: ".<name>.<process id>-<16 hex digits>.tmp",
// hidden, beside the file they are for, the name shortened so that the
// whole fits within NAME_MAX (files/fitted_name.h); and the removal of what
// a killed writer left under such a name.
#pragma once

#include <cstddef>

// Writes a new temporary name for the file `name` into `out` (NAME_MAX + 1
// bytes). False when none fits.
bool make_temp_name(const char* name, char* out);

// Removes the temporary files of the file `name` in the directory `dir`
// that their writer left: ours by their name (also as earlier versions named
// them, "<name>.<pid>-<hex>.tmp" and "<name>.<16 hex>.tmp") and owner, a
// regular file, unlocked, and either of a process that no longer runs or
// last written more than ten minutes ago. Nothing else is touched.
void remove_stale_temp_files(int dir, const char* name);
