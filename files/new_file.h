// Files that never replace anything: the first free name of a series
// ("ZIMBELA.SAV", then "ZIMBELA.SAV.1", "ZIMBELA.SAV.2" ...), taken in one
// step by the kernel, so that two runs never take the same name and nothing
// that stands under a name (another run's file, a link, a directory) is
// written over or followed. A name of the series that would be longer than
// NAME_MAX is shortened (files/fitted_name.h).
#pragma once

#include <cstddef>

#include "files/file_error.h"
#include "files/temp_file.h"

// The names tried: the name, then the name.1 up to the name.99.
constexpr int FREE_NAME_TRIES = 100;

// The name number n of the series of `name` (n = 0 is `name` itself) into
// `out` (NAME_MAX + 1 bytes).
bool series_name(const char* name, int n, char* out);

// Gives the finished (synced) temporary file the first free name of the
// series of `path`'s last part, in the temporary file's directory; the path
// taken (the directory part of `path` and the name) into `chosen`. False
// with the reason when none can be taken; the temporary file is removed
// then.
bool temp_link_free_name(TempFile& temp, const char* path, char* chosen, std::size_t size, FileError& error);

// Keeps the existing regular file `existing` in `from_dir` also under the
// first free name of the series of `series` in `dir`: a second link where
// the file system allows it, otherwise a copy. The name taken into
// `chosen` (NAME_MAX + 1 bytes).
bool keep_under_free_name(int from_dir, const char* existing, int dir, const char* series, char* chosen,
                          FileError& error);
