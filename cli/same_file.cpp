/*
 * Compares files by device and inode after following each name to what it stands for, so different
 * spellings of one file still match.
 */
#include "cli/same_file.h"

#include <sys/stat.h>

#include "files/resolve_path.h"

namespace {

// What the name stands for, walked once by the links rule.
bool stat_of(const std::string& name, struct stat& st) {
    PinnedPath pinned;
    FileError ignored;
    if (!pin_path(name.c_str(), pinned, ignored) || !pinned.exists) return false;
    st = pinned.st;
    return true;
}

}  // namespace

bool names_file(const std::string& name, const struct stat& file) {
    struct stat st;
    return stat_of(name, st) && st.st_dev == file.st_dev && st.st_ino == file.st_ino;
}

// Two names that both lead nowhere are not the same file, even when spelled alike.
bool same_file(const std::string& a, const std::string& b) {
    struct stat st;
    return stat_of(a, st) && names_file(b, st);
}
