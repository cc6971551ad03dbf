// Where a name leads: the symbolic links along a path followed by the rule
// of the kernel's fs.protected_symlinks, whatever that setting is here. In a
// sticky directory that everyone may write (such as /tmp) a link is followed
// only when it belongs to the user or to the directory's owner, so that
// nobody can make another user's write land on a file of their choosing.
#pragma once

#include <cstddef>

#include "files/file_error.h"

// Writes into `out` the path of the file that `name` stands for, without
// links (relative names stay relative to the current directory). The file
// itself need not exist. False with the reason in `error`: a link that the
// rule refuses (EACCES), a loop of links (ELOOP), a path too long.
bool resolve_path(const char* name, char* out, std::size_t size, FileError& error);

// Whether the rule lets the user follow the link `link` found in the
// directory `directory` (both as lstat/stat give them).
struct stat;
bool may_follow_link(const struct stat& directory, const struct stat& link);
