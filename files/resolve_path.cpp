#include "files/resolve_path.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// As many links as the kernel follows in one path.
constexpr int MAX_LINKS = 40;

// Appends "/<part>" (or "<part>" to an empty path) to `path`.
bool append(char* path, std::size_t size, const char* part, std::size_t length) {
    std::size_t used = std::strlen(path);
    bool slash = used > 0 && path[used - 1] != '/';
    if (used + slash + length + 1 > size) return false;
    if (slash) path[used++] = '/';
    std::memcpy(path + used, part, length);
    path[used + length] = '\0';
    return true;
}

// Drops the last part of `path`, which names a directory that is no link:
// its parent is then what ".." after it means. A path of nothing but ".."
// parts, or the root, keeps the "..".
bool go_up(char* path, std::size_t size) {
    std::size_t used = std::strlen(path);
    if (used == 1 && path[0] == '/') return true;  // "/.." is "/"
    const char* last = std::strrchr(path, '/');
    const char* part = last ? last + 1 : path;
    if (used == 0 || std::strcmp(part, "..") == 0) return append(path, size, "..", 2);
    if (last == path) {
        path[1] = '\0';  // back to the root
    } else if (last) {
        *const_cast<char*>(last) = '\0';
    } else {
        path[0] = '\0';  // back to the current directory
    }
    return true;
}

bool too_long(FileError& error) { return fail(error, ENAMETOOLONG); }

}  // namespace

bool may_follow_link(const struct stat& directory, const struct stat& link) {
    bool shared = (directory.st_mode & S_ISVTX) && (directory.st_mode & S_IWOTH);
    return !shared || link.st_uid == geteuid() || link.st_uid == directory.st_uid;
}

bool resolve_path(const char* name, char* out, std::size_t size, FileError& error) {
    if (!name || !*name) return fail(error, ENOENT);
    // `rest` holds what is still to be walked; `out` what has been, with
    // every link in it replaced by where it leads.
    char rest[PATH_MAX], next[PATH_MAX], candidate[PATH_MAX], link[PATH_MAX];
    if (std::strlen(name) >= sizeof rest || size < 2 || size > sizeof candidate) return too_long(error);
    std::strcpy(rest, name);
    std::strcpy(out, name[0] == '/' ? "/" : "");
    int links = 0;
    const char* p = rest;
    for (;;) {
        while (*p == '/') ++p;
        const char* end = p;
        while (*end && *end != '/') ++end;
        const std::size_t length = static_cast<std::size_t>(end - p);
        if (length == 0) break;
        if (length == 1 && p[0] == '.') {
            p = end;
            continue;
        }
        if (length == 2 && p[0] == '.' && p[1] == '.') {
            if (!go_up(out, size)) return too_long(error);
            p = end;
            continue;
        }
        std::strcpy(candidate, out);
        if (!append(candidate, size, p, length)) return too_long(error);
        struct stat st;
        if (lstat(candidate, &st) != 0 || !S_ISLNK(st.st_mode)) {
            // A file or directory, or nothing (yet): the operation on the
            // path says what is wrong with it, if anything.
            std::strcpy(out, candidate);
            p = end;
            continue;
        }
        // A link: the directory it stands in decides whether it is followed.
        struct stat directory;
        if (stat(out[0] ? out : ".", &directory) != 0) return fail(error, errno);
        if (!may_follow_link(directory, st))
            return fail(error, EACCES, "a link in a shared directory that another user owns");
        if (++links > MAX_LINKS) return fail(error, ELOOP);
        ssize_t got = readlink(candidate, link, sizeof link - 1);
        if (got <= 0) return fail(error, got < 0 ? errno : EINVAL);
        link[got] = '\0';
        if (link[0] == '/') std::strcpy(out, "/");
        // What the link says comes before the rest of the walk.
        int n = std::snprintf(next, sizeof next, "%s/%s", link, end);
        if (n < 0 || static_cast<std::size_t>(n) >= sizeof next) return too_long(error);
        std::strcpy(rest, next);
        p = rest;
    }
    if (!out[0]) std::strcpy(out, ".");
    return true;
}
