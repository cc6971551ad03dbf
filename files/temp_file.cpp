#include "files/temp_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/resolve_path.h"
#include "files/system_calls.h"
#include "files/temp_cleanup.h"
#include "files/temp_names.h"

namespace {

constexpr int ATTEMPTS = 16;

// The /proc name of an open descriptor, through which linkat names an
// unnamed file.
void proc_name(int fd, char* out, std::size_t size) { std::snprintf(out, size, "/proc/self/fd/%d", fd); }

bool cannot_be_unnamed(int code) { return code == EOPNOTSUPP || code == EISDIR || code == EINVAL || code == ENOSYS; }

// The last part of a path.
const char* last_part(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// False with no error code where the file system (or the kernel) cannot:
// a named file then.
bool open_unnamed(TempFile& temp, mode_t mode, FileError& error) {
    const SystemCalls& sys = system_calls();
    int fd = sys.openat(temp.dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd < 0) return cannot_be_unnamed(errno) ? false : fail(error, errno);
    char proc[32];
    proc_name(fd, proc, sizeof proc);
    if (sys.faccessat(AT_FDCWD, proc, F_OK, 0) != 0) {  // no /proc: it could not be named later
        sys.close(fd);
        return false;
    }
    sys.flock(fd, LOCK_EX | LOCK_NB);
    temp.fd = fd;
    temp.unnamed = true;
    return true;
}

// Finds a free temporary name for `beside` in `dir` and calls make(name)
// there, which returns 0 or the errno that stopped it; the name is in the
// cleanup table from before it exists.
template <typename Make>
bool under_temp_name(TempFile& temp, int dir, const char* beside, FileError& error, Make make) {
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        if (!make_temp_name(beside, temp.name)) return fail(error, ENAMETOOLONG);
        temp.slot = remember_temp_file(dir, temp.name);
        int code = make(temp.name);
        if (code == 0) return true;
        forget_temp_file(temp.slot);
        temp.slot = -1;
        if (code != EEXIST) {
            temp.name[0] = '\0';
            return fail(error, code);
        }
    }
    temp.name[0] = '\0';
    return fail(error, EEXIST);
}

bool open_named(TempFile& temp, const char* beside, mode_t mode, FileError& error) {
    const SystemCalls& sys = system_calls();
    return under_temp_name(temp, temp.dir, beside, error, [&](const char* name) {
        int fd = sys.openat(temp.dir, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) return errno;
        sys.flock(fd, LOCK_EX | LOCK_NB);  // locked while in use: no stale-file removal takes it
        temp.fd = fd;
        temp.unnamed = false;
        return 0;
    });
}

void finished(TempFile& temp) {
    const SystemCalls& sys = system_calls();
    if (temp.fd >= 0) sys.close(temp.fd);
    forget_temp_file(temp.slot);
    if (temp.dir >= 0) sys.close(temp.dir);
    temp = TempFile{};
    write_ends();
}

// Gives an unnamed file a temporary name, for the moment of its rename.
bool name_unnamed(TempFile& temp, const char* beside, FileError& error) {
    char proc[32];
    proc_name(temp.fd, proc, sizeof proc);
    return under_temp_name(temp, temp.dir, beside, error, [&](const char* name) {
        return system_calls().linkat(AT_FDCWD, proc, temp.dir, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    });
}

bool take_directory(TempFile& temp, int dir, FileError& error) {
    temp = TempFile{};
    error = FileError{};
    temp.dir = system_calls().dup(dir);
    return temp.dir >= 0 || fail(error, errno);
}

}  // namespace

bool temp_create_at(TempFile& temp, int dir, const char* beside, mode_t mode, FileError& error) {
    if (!take_directory(temp, dir, error)) return false;
    bool made = open_unnamed(temp, mode, error);
    if (!made && error.code == 0) made = open_named(temp, beside, mode, error);
    if (!made) {
        system_calls().close(temp.dir);
        temp = TempFile{};
        return false;
    }
    write_begins();
    return true;
}

bool temp_create(TempFile& temp, const char* beside, mode_t mode, FileError& error) {
    PinnedPath pinned;
    if (!pin_path(beside, pinned, error, LastLink::Keep)) return false;
    return temp_create_at(temp, pinned.dir, pinned.name, mode, error);
}

bool temp_create_in(TempFile& temp, const char* directory, mode_t mode, FileError& error) {
    PinnedPath pinned;
    if (!pin_path(directory, pinned, error)) return false;
    if (!pinned.exists) return fail(error, ENOENT);
    if (!S_ISDIR(pinned.st.st_mode)) return fail(error, ENOTDIR);
    int dir = pinned.name[0] == '.' && !pinned.name[1]
                  ? pinned.dir
                  : system_calls().openat(pinned.dir, pinned.name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (dir < 0) return fail(error, errno);
    bool made = temp_create_at(temp, dir, "zimbela", mode, error);
    if (dir != pinned.dir) system_calls().close(dir);
    return made;
}

bool temp_sync(TempFile& temp, FileError& error) { return system_calls().fsync(temp.fd) == 0 || fail(error, errno); }

bool temp_rename_over(TempFile& temp, const char* target, FileError& error) {
    const SystemCalls& sys = system_calls();
    const char* name = last_part(target);
    bool ok = true;
    if (temp.unnamed) {
        ok = name_unnamed(temp, name, error);  // locked the while
    } else {
        ok = temp.fd < 0 || sys.close(temp.fd) == 0 || fail(error, errno);
        temp.fd = -1;
    }
    if (ok && sys.renameat(temp.dir, temp.name, temp.dir, name, 0) != 0) ok = fail(error, errno);
    if (!ok && temp.name[0]) sys.unlinkat(temp.dir, temp.name, 0);
    // The new file is in place; its directory's flush cannot undo that, so
    // it makes nothing fail.
    if (ok) sync_directory(temp.dir);
    finished(temp);
    return ok;
}

bool temp_link_as(TempFile& temp, const char* name, FileError& error) {
    const SystemCalls& sys = system_calls();
    name = last_part(name);
    if (temp.unnamed) {
        char proc[32];
        proc_name(temp.fd, proc, sizeof proc);
        if (sys.linkat(AT_FDCWD, proc, temp.dir, name, AT_SYMLINK_FOLLOW) != 0) return fail(error, errno);
        sync_directory(temp.dir);
        finished(temp);
        return true;
    }
    // Never over an existing name: renameat2 refuses one, and where a file
    // system cannot do that, so does link.
    if (sys.renameat(temp.dir, temp.name, temp.dir, name, RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) return fail(error, errno);
        if (sys.linkat(temp.dir, temp.name, temp.dir, name, 0) != 0) return fail(error, errno);
        sys.unlinkat(temp.dir, temp.name, 0);
    }
    sync_directory(temp.dir);
    finished(temp);
    return true;
}

bool temp_link_existing(TempFile& temp, int from_dir, const char* existing, int dir, const char* beside,
                        FileError& error) {
    if (!take_directory(temp, dir, error)) return false;
    bool linked = under_temp_name(temp, temp.dir, beside, error, [&](const char* name) {
        return system_calls().linkat(from_dir, existing, temp.dir, name, 0) == 0 ? 0 : errno;
    });
    if (!linked) {
        system_calls().close(temp.dir);
        temp = TempFile{};
        return false;
    }
    write_begins();
    return true;
}

void temp_discard(TempFile& temp) {
    if (temp.fd < 0 && temp.dir < 0) return;
    if (!temp.unnamed && temp.name[0]) system_calls().unlinkat(temp.dir, temp.name, 0);
    finished(temp);
}

void sync_directory(int dir) {
    const SystemCalls& sys = system_calls();
    int fd = sys.openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return;  // a directory we may write but not read
    write_begins();      // a slow disk makes this wait too
    sys.fsync(fd);
    write_ends();
    sys.close(fd);
}
