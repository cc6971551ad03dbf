#include "files/resolve_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/system_calls.h"

namespace {

// As many links as the kernel follows in one path.
constexpr int MAX_LINKS = 40;
constexpr int PART_FLAGS = O_PATH | O_NOFOLLOW | O_CLOEXEC;
constexpr char REFUSED_LINK[] = "a link in a shared directory that another user owns";

// Appends "/<part>" (or "<part>" to an empty path) to `path`.
bool append(char* path, const char* part, std::size_t length) {
    std::size_t used = std::strlen(path);
    bool slash = used > 0 && path[used - 1] != '/';
    if (used + slash + length + 1 > PATH_MAX) return false;
    if (slash) path[used++] = '/';
    std::memcpy(path + used, part, length);
    path[used + length] = '\0';
    return true;
}

// Drops the last part of `path`, which names a directory that is no link:
// its parent is then what ".." after it means. A path of nothing but ".."
// parts, or the root, keeps the "..".
bool go_up(char* path) {
    std::size_t used = std::strlen(path);
    if (used == 1 && path[0] == '/') return true;  // "/.." is "/"
    char* last = std::strrchr(path, '/');
    const char* part = last ? last + 1 : path;
    if (used == 0 || std::strcmp(part, "..") == 0) return append(path, "..", 2);
    if (last == path) path[1] = '\0';  // back to the root
    else if (last) *last = '\0';
    else path[0] = '\0';               // back to the current directory
    return true;
}

// The walk so far: the directory reached, its path, what is left to walk.
struct Walk {
    int fd = -1;
    char text[PATH_MAX] = "";
    char rest[PATH_MAX] = "";
    const char* at = rest;
    int links = 0;
};

bool start_at(Walk& walk, bool root, FileError& error) {
    const SystemCalls& sys = system_calls();
    int fd = sys.openat(AT_FDCWD, root ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return fail(error, errno);
    if (walk.fd >= 0) sys.close(walk.fd);
    walk.fd = fd;
    std::strcpy(walk.text, root ? "/" : "");
    return true;
}

void move_to(Walk& walk, int fd) {
    system_calls().close(walk.fd);
    walk.fd = fd;
}

// The link `link` (open with O_PATH, in the walk's directory) replaces its
// name: what it says is walked before the rest.
bool follow(Walk& walk, int link, const struct stat& st, const char* after, FileError& error) {
    const SystemCalls& sys = system_calls();
    struct stat directory;
    if (sys.fstat(walk.fd, &directory) != 0) return fail(error, errno);
    if (!may_follow_link(directory, st)) return fail(error, EACCES, REFUSED_LINK);
    if (++walk.links > MAX_LINKS) return fail(error, ELOOP);
    char target[PATH_MAX], next[PATH_MAX];
    ssize_t got = sys.readlinkat(link, "", target, sizeof target - 1);
    if (got <= 0) return fail(error, got < 0 ? errno : ENOENT);
    target[got] = '\0';
    int n = std::snprintf(next, sizeof next, "%s%s%s", target, *after ? "/" : "", after);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof next) return fail(error, ENAMETOOLONG);
    std::strcpy(walk.rest, next);
    walk.at = walk.rest;
    return target[0] != '/' || start_at(walk, true, error);
}

// Ends the walk at the part [part, part + length), which is its last.
bool pin(Walk& walk, PinnedPath& out, const char* part, std::size_t length, const struct stat* st, FileError& error) {
    if (length > NAME_MAX) return fail(error, ENAMETOOLONG);
    if (!append(walk.text, part, length)) return fail(error, ENAMETOOLONG);
    std::memcpy(out.name, part, length);
    out.name[length] = '\0';
    out.exists = st != nullptr;
    if (st) out.st = *st;
    return true;
}

// Ends the walk at the directory reached: the name is "." in it.
bool pin_directory(Walk& walk, PinnedPath& out, FileError& error) {
    std::strcpy(out.name, ".");
    out.exists = system_calls().fstat(walk.fd, &out.st) == 0;
    if (!out.exists) return fail(error, errno);
    if (!walk.text[0]) std::strcpy(walk.text, ".");
    return true;
}

// One part of the walk; `done` when it was the last.
bool step(Walk& walk, PinnedPath& out, LastLink last, bool& done, FileError& error) {
    const SystemCalls& sys = system_calls();
    while (*walk.at == '/') ++walk.at;
    const char* part = walk.at;
    const char* end = part;
    while (*end && *end != '/') ++end;
    const char* after = end;
    while (*after == '/') ++after;
    const auto length = static_cast<std::size_t>(end - part);
    const bool final = *after == '\0';
    walk.at = after;
    done = final;
    if (length == 0) return pin_directory(walk, out, error);
    if (length == 1 && part[0] == '.') return !final || pin_directory(walk, out, error);
    if (length == 2 && part[0] == '.' && part[1] == '.') {
        int up = sys.openat(walk.fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
        if (up < 0) return fail(error, errno);
        move_to(walk, up);
        if (!go_up(walk.text)) return fail(error, ENAMETOOLONG);
        return !final || pin_directory(walk, out, error);
    }
    if (length > NAME_MAX) return fail(error, ENAMETOOLONG);
    char name[NAME_MAX + 1];
    std::memcpy(name, part, length);
    name[length] = '\0';
    struct stat st;
    if (final && last == LastLink::Keep) {
        if (sys.fstatat(walk.fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) return pin(walk, out, part, length, &st, error);
        return errno == ENOENT ? pin(walk, out, part, length, nullptr, error) : fail(error, errno);
    }
    int fd = sys.openat(walk.fd, name, PART_FLAGS, 0);
    if (fd < 0) return final && errno == ENOENT ? pin(walk, out, part, length, nullptr, error) : fail(error, errno);
    bool ok = sys.fstat(fd, &st) == 0 || fail(error, errno);
    if (ok && S_ISLNK(st.st_mode)) {
        done = false;
        ok = follow(walk, fd, st, after, error);
    } else if (ok && final && end != after && !S_ISDIR(st.st_mode)) {
        ok = fail(error, ENOTDIR);  // "name/" of a file
    } else if (ok && final) {
        ok = pin(walk, out, part, length, &st, error);
    } else if (ok && S_ISDIR(st.st_mode)) {
        if (!append(walk.text, part, length)) ok = fail(error, ENAMETOOLONG);
        move_to(walk, fd);
        return ok;
    } else if (ok) {
        ok = fail(error, ENOTDIR);
    }
    sys.close(fd);
    return ok;
}

}  // namespace

PinnedPath::~PinnedPath() { release(); }

void PinnedPath::release() {
    if (dir >= 0) system_calls().close(dir);
    dir = -1;
    name[0] = path[0] = '\0';
    exists = false;
}

bool may_follow_link(const struct stat& directory, const struct stat& link) {
    bool shared = (directory.st_mode & S_ISVTX) && (directory.st_mode & S_IWOTH);
    return !shared || link.st_uid == geteuid() || link.st_uid == directory.st_uid;
}

bool pin_path(const char* name, PinnedPath& out, FileError& error, LastLink last) {
    out.release();
    error = FileError{};
    if (!name || !*name) return fail(error, ENOENT);
    if (std::strlen(name) >= PATH_MAX) return fail(error, ENAMETOOLONG);
    Walk walk;
    std::strcpy(walk.rest, name);
    bool ok = start_at(walk, name[0] == '/', error);
    for (bool done = false; ok && !done;) ok = step(walk, out, last, done, error);
    if (!ok) {
        if (walk.fd >= 0) system_calls().close(walk.fd);
        return false;
    }
    out.dir = walk.fd;
    std::strcpy(out.path, walk.text);
    return true;
}

bool resolve_path(const char* name, char* out, std::size_t size, FileError& error) {
    PinnedPath pinned;
    if (!pin_path(name, pinned, error)) return false;
    if (std::strlen(pinned.path) >= size) return fail(error, ENAMETOOLONG);
    std::strcpy(out, pinned.path);
    return true;
}
