// Where a name leads: the path walked one part at a time from a directory
// descriptor, every symbolic link on the way followed by the rule of the
// kernel's fs.protected_symlinks, whatever that setting is here. In a sticky
// directory that everyone may write (such as /tmp) a link is followed only
// when it belongs to the user or to the directory's owner, so that nobody
// can make another user's write land on a file of their choosing. The
// kernel never follows a link itself (each part is opened with O_NOFOLLOW),
// so no link, /proc's magic ones included, leads anywhere unchecked.
//
// The walk ends in a pinned path: the directory that holds the file, open,
// and the file's name in it. Whatever is renamed or swapped for a link
// afterwards, everything done relative to the pinned directory happens in
// the directory that was checked.
#pragma once

#include <limits.h>
#include <sys/stat.h>

#include <cstddef>

#include "files/file_error.h"

struct PinnedPath {
    int dir = -1;                 // the directory that holds the file (O_PATH)
    char name[NAME_MAX + 1] = ""; // the file's name in it; "." for the directory itself
    char path[PATH_MAX] = "";     // the path walked, each link replaced by where it leads
    bool exists = false;          // whether the name stood for something when walked
    struct stat st {};            // what it stood for (lstat), when it exists

    PinnedPath() = default;
    ~PinnedPath();
    PinnedPath(const PinnedPath&) = delete;
    PinnedPath& operator=(const PinnedPath&) = delete;
    // Closes the directory; the path is empty again.
    void release();
};

// Whether a link in the last part of the name is followed (a file to read or
// to replace) or is itself the name (a name to create or rename over).
enum class LastLink { Follow, Keep };

// Walks `name` (relative names from the current directory) and pins it.
// The file itself need not exist; the directories on the way must. False
// with the reason in `error`: a link that the rule refuses (EACCES, "a link
// in a shared directory that another user owns"), a loop of links (ELOOP),
// a missing directory, a part that is no directory, a name too long, a
// descriptor that could not be had (EMFILE, ENFILE, ENOMEM).
bool pin_path(const char* name, PinnedPath& out, FileError& error, LastLink last = LastLink::Follow);

// The path of pin_path into `out` (relative names stay relative to the
// current directory), for what wants only to know where a name leads.
bool resolve_path(const char* name, char* out, std::size_t size, FileError& error);

// Whether the rule lets the user follow the link `link` found in the
// directory `directory` (both as lstat/stat give them).
bool may_follow_link(const struct stat& directory, const struct stat& link);
