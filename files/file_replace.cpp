#include "files/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/path_parts.h"
#include "files/resolve_path.h"
#include "files/write_all.h"

namespace {

constexpr mode_t OWNER_READ_WRITE = S_IRUSR | S_IWUSR;
constexpr std::size_t COPY_CHUNK = 8192;

// The permission bits for a new file `fd` that stands for the file `old`.
// The new file gets the old owner and group where the user may give them
// (root may; a member of the group may give the group) and then the old
// bits, without set-ID and sticky bits. Where owner or group stay others
// than the old ones, the bits would name other people than they did: then
// group and others get only what the old file gave to everyone. The owner
// may always read it back and write it.
mode_t mode_standing_for(const struct stat& old, int fd) {
    if (fchown(fd, old.st_uid, old.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
        // The file stays the user's, in the user's group: see below.
    }
    mode_t bits = old.st_mode & 0777;
    struct stat now;
    if (fstat(fd, &now) != 0 || now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
        mode_t everyone = bits & (bits >> 3) & (bits >> 6) & 07;
        bits = everyone * 0111;
    }
    return bits | OWNER_READ_WRITE;
}

// Keeps the regular file `name` as `backup_name`, replacing an older backup
// in one step: a second link to the same file where the file system allows
// it, otherwise a copy. Where neither can be made there is no backup.
void keep_backup(const char* name, const char* backup_name) {
    struct stat old;
    if (lstat(name, &old) != 0 || !S_ISREG(old.st_mode)) return;  // nothing to keep
    TempFile link;
    FileError error;
    if (temp_link_existing(link, name, backup_name, error)) {
        // When the backup already was a link to this same file, rename
        // leaves both names; the temporary one goes either way.
        char temp[PATH_MAX];
        std::snprintf(temp, sizeof temp, "%s", link.name);
        temp_rename_over(link, backup_name, error);
        unlink(temp);
        return;
    }
    copy_file(name, backup_name, error);
}

// Flushes the entries of the directory that holds `path` (the renames) to
// the disk, as far as the file system can.
void sync_directory_of(const char* path) {
    char directory[PATH_MAX];
    if (!directory_of(path, directory, sizeof directory)) return;
    int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;  // a directory we may write but not read
    fsync(fd);
    close(fd);
}

bool same_directory(const char* a, const char* b) {
    char first[PATH_MAX], second[PATH_MAX];
    return directory_of(a, first, sizeof first) && directory_of(b, second, sizeof second) &&
           std::strcmp(first, second) == 0;
}

}  // namespace

bool copy_file(const char* from, const char* to, FileError& error) {
    int in = open(from, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (in < 0) return fail(error, errno);
    struct stat old;
    TempFile out;
    if (fstat(in, &old) != 0 || !S_ISREG(old.st_mode) || !temp_create(out, to, OWNER_READ_WRITE, error)) {
        if (error.code == 0) fail(error, EINVAL, "not a regular file");
        close(in);
        return false;
    }
    (void)fchmod(out.fd, mode_standing_for(old, out.fd));
    bool ok = true;
    char buffer[COPY_CHUNK];
    for (off_t left = old.st_size; left > 0;) {
        ssize_t got = read(in, buffer, left < off_t{COPY_CHUNK} ? static_cast<size_t>(left) : COPY_CHUNK);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {  // 0: the file got shorter meanwhile; what there was is copied
            ok = got == 0 || fail(error, errno);
            break;
        }
        if (!write_all(out.fd, buffer, static_cast<std::size_t>(got))) {
            ok = fail(error, errno);
            break;
        }
        left -= got;
    }
    close(in);
    if (ok) ok = temp_sync(out, error);
    if (!ok) {
        temp_discard(out);
        return false;
    }
    return temp_rename_over(out, to, error);
}

bool begin_replace(FileReplacement& replacement, const char* name) {
    FileError& error = replacement.error;
    error = FileError{};
    replacement.exists = false;
    replacement.temp = TempFile{};
    if (!resolve_path(name, replacement.target, sizeof replacement.target, error)) return false;
    struct stat& old = replacement.old;
    replacement.exists = lstat(replacement.target, &old) == 0;
    if (!replacement.exists && errno != ENOENT) return fail(error, errno);
    // Never into or over a FIFO, a device or a directory; and a file that
    // the user may not write stays as it is, as an open for writing leaves it.
    if (replacement.exists) {
        if (S_ISDIR(old.st_mode)) return fail(error, EISDIR);
        if (!S_ISREG(old.st_mode)) return fail(error, EINVAL, "not a regular file");
        if (faccessat(AT_FDCWD, replacement.target, W_OK, AT_EACCESS) != 0) return fail(error, errno);
    }
    if (!temp_create(replacement.temp, replacement.target, replacement.exists ? OWNER_READ_WRITE : 0666, error))
        return false;
    if (replacement.exists) (void)fchmod(replacement.temp.fd, mode_standing_for(old, replacement.temp.fd));
    return true;
}

bool replace_write(FileReplacement& replacement, const void* bytes, std::size_t count) {
    return write_all(replacement.temp.fd, bytes, count) || fail(replacement.error, errno);
}

void abandon_replace(FileReplacement& replacement) { temp_discard(replacement.temp); }

bool finish_replace(FileReplacement& replacement, const char* backup_name) {
    if (!temp_sync(replacement.temp, replacement.error)) {
        temp_discard(replacement.temp);
        return false;
    }
    // The backup is a service: when it cannot be made, the save goes on.
    if (backup_name && replacement.exists) keep_backup(replacement.target, backup_name);
    if (!temp_rename_over(replacement.temp, replacement.target, replacement.error)) return false;
    // The new file is in place. Nothing below can undo that, so nothing
    // below makes the write fail.
    sync_directory_of(replacement.target);
    if (backup_name && !same_directory(replacement.target, backup_name)) sync_directory_of(backup_name);
    remove_stale_temp_files(replacement.target);
    if (backup_name) remove_stale_temp_files(backup_name);
    return true;
}
