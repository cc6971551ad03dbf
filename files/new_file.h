// Files that never replace anything: the first free name of a series
// ("ZIMBELA.SAV", then "ZIMBELA.SAV.1", "ZIMBELA.SAV.2" ...), taken in one
// step by the kernel, so that two runs never take the same name and nothing
// that stands under a name (another run's file, a link, a directory) is
// written over or followed.
#pragma once

#include <cstddef>

#include "files/file_error.h"
#include "files/temp_file.h"

// The names tried: `path`, then `path`.1 up to `path`.99.
constexpr int FREE_NAME_TRIES = 100;

// Gives the finished (synced) temporary file the first free name of
// `path`'s series; the name taken into `chosen`. False with the reason when
// none can be taken; the temporary file is removed then.
bool temp_link_free_name(TempFile& temp, const char* path, char* chosen, std::size_t size, FileError& error);

// Keeps the existing regular file `existing` also under the first free name
// of `path`'s series: a second link where the file system allows it,
// otherwise a copy. The name into `chosen`.
bool keep_under_free_name(const char* existing, const char* path, char* chosen, std::size_t size, FileError& error);
