// Temporary files beside a file: names made from the file's own name and a
// random part ("ZIMBELA.TXT.0123456789abcdef.tmp"), and the removal of old
// ones that a killed run left behind.
#pragma once

#include <sys/types.h>

#include <cstddef>

// Creates a new file named after `path` in its directory, which did not exist
// before (O_EXCL), and writes its name into `out`. The open descriptor, or -1
// with `out` empty.
int create_temp_file(const char* path, mode_t mode, char* out, std::size_t size);

// Makes a second link to the file `existing` under a new name made from
// `path`, written into `out`. False with errno set (and `out` empty) when the
// link cannot be made.
bool link_temp_file(const char* existing, const char* path, char* out, std::size_t size);

// Removes the regular files in the directory of `path` whose names a
// temporary file of `path` has, and that were last written more than ten
// minutes ago: what a killed run left. Nothing else is touched.
void remove_old_temp_files(const char* path);
