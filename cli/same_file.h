// Whether two names of the command line stand for one file: the same file
// through a symbolic link, a hard link, ./ or ../ (the same device and
// inode), so that a command never replaces the file it reads.
#pragma once

#include <string>

struct stat;

// `name` leads (by the links rule of files/resolve_path.h) to the file
// whose stat is `file`. False where `name` leads nowhere.
bool names_file(const std::string& name, const struct stat& file);

// Both names lead to one existing file.
bool same_file(const std::string& a, const std::string& b);
