#include "song/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "song/file_path.h"
#include "song/temp_file.h"

namespace {

// As many links as the kernel follows in one path.
constexpr int MAX_LINKS = 40;
constexpr mode_t OWNER_READ_WRITE = S_IRUSR | S_IWUSR;
constexpr std::size_t COPY_CHUNK = 8192;

// Follows the symbolic links from `name` and writes into `out` the path of
// the file they lead to, which need not exist yet. False for a loop of links,
// a path too long or a link that cannot be read.
bool resolve_links(const char* name, char* out) {
    if (std::snprintf(out, PATH_MAX, "%s", name) >= PATH_MAX) return false;
    for (int links = 0;; ++links) {
        struct stat st;
        if (lstat(out, &st) != 0) return errno == ENOENT;  // a file still to be made
        if (!S_ISLNK(st.st_mode)) return true;
        if (links == MAX_LINKS) return false;
        char link[PATH_MAX];
        ssize_t length = readlink(out, link, sizeof link - 1);
        if (length <= 0) return false;
        link[length] = '\0';
        // A relative link is relative to the directory that holds it.
        char directory[PATH_MAX];
        if (!directory_of(out, directory, sizeof directory)) return false;
        int n = link[0] == '/' ? std::snprintf(out, PATH_MAX, "%s", link)
                               : std::snprintf(out, PATH_MAX, "%s/%s", directory, link);
        if (n < 0 || n >= PATH_MAX) return false;
    }
}

// The permission bits for a new file `fd` that stands for the file `old`.
// The new file gets the old owner and group where the user may give them
// (root may; a member of the group may give the group) and then the old
// bits. Where owner or group stay others than the old ones, the bits would
// name other people than they did: then group and others get only what the
// old file gave to everyone. The owner may always read it back and write it.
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

bool write_all(int fd, const char* bytes, ssize_t count) {
    while (count > 0) {
        ssize_t written = write(fd, bytes, static_cast<size_t>(count));
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += written;
        count -= written;
    }
    return true;
}

// Copies the regular file `from` to `to` through a temporary file beside
// `to`, flushed to the disk. It reads no more than the size the file had when
// it was opened, so that nothing can make the copy fill the disk.
bool copy_file(const char* from, const char* to) {
    int in = open(from, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return false;
    struct stat old;
    char temp[PATH_MAX];
    int out = -1;
    if (fstat(in, &old) != 0 || !S_ISREG(old.st_mode) ||
        (out = create_temp_file(to, OWNER_READ_WRITE, temp, sizeof temp)) < 0) {
        close(in);
        return false;
    }
    (void)fchmod(out, mode_standing_for(old, out));
    bool ok = true;
    char buffer[COPY_CHUNK];
    for (off_t left = old.st_size; left > 0;) {
        ssize_t got = read(in, buffer, left < off_t{COPY_CHUNK} ? static_cast<size_t>(left) : COPY_CHUNK);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {  // 0: the file got shorter meanwhile; what there was is copied
            ok = got == 0;
            break;
        }
        if (!write_all(out, buffer, got)) {
            ok = false;
            break;
        }
        left -= got;
    }
    close(in);
    if (fsync(out) != 0) ok = false;
    if (close(out) != 0) ok = false;
    if (ok && rename(temp, to) == 0) return true;
    unlink(temp);
    return false;
}

// Keeps the regular file `name` as `backup_name`, replacing an older backup
// in one step: a second link to the same file where the file system allows
// it, otherwise a copy. Where neither can be made there is no backup.
void keep_backup(const char* name, const char* backup_name) {
    struct stat old;
    if (lstat(name, &old) != 0 || !S_ISREG(old.st_mode)) return;  // nothing to keep
    char temp[PATH_MAX];
    if (link_temp_file(name, backup_name, temp, sizeof temp)) {
        // When the backup already was a link to this same file, rename
        // leaves both names; the temporary one goes either way.
        rename(temp, backup_name);
        unlink(temp);
        return;
    }
    copy_file(name, backup_name);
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

bool begin_replace(FileReplacement& replacement, const char* name) {
    replacement.temp[0] = '\0';
    replacement.file = nullptr;
    if (!resolve_links(name, replacement.target)) return false;
    struct stat old;
    bool exists = lstat(replacement.target, &old) == 0;
    if (!exists && errno != ENOENT) return false;
    // Never into or over a FIFO, a device or a directory; and a file that
    // the user may not write stays as it is, as an open for writing leaves it.
    if (exists && (!S_ISREG(old.st_mode) || faccessat(AT_FDCWD, replacement.target, W_OK, AT_EACCESS) != 0))
        return false;
    int fd = create_temp_file(replacement.target, exists ? OWNER_READ_WRITE : 0666, replacement.temp,
                              sizeof replacement.temp);
    if (fd < 0) return false;
    if (exists) (void)fchmod(fd, mode_standing_for(old, fd));
    replacement.file = fdopen(fd, "w");
    if (!replacement.file) {
        close(fd);
        unlink(replacement.temp);
        replacement.temp[0] = '\0';
        return false;
    }
    return true;
}

void abandon_replace(FileReplacement& replacement) {
    std::fclose(replacement.file);
    replacement.file = nullptr;
    unlink(replacement.temp);
}

bool finish_replace(FileReplacement& replacement, const char* backup_name) {
    bool ok = std::fflush(replacement.file) == 0 && fsync(fileno(replacement.file)) == 0;
    if (std::fclose(replacement.file) != 0) ok = false;
    replacement.file = nullptr;
    // The backup is a service: when it cannot be made, the save goes on.
    if (ok && backup_name) keep_backup(replacement.target, backup_name);
    if (ok) ok = rename(replacement.temp, replacement.target) == 0;
    if (!ok) {
        unlink(replacement.temp);
        return false;
    }
    // The new file is in place. Nothing below can undo that, so nothing
    // below makes the save fail.
    sync_directory_of(replacement.target);
    if (backup_name && !same_directory(replacement.target, backup_name)) sync_directory_of(backup_name);
    remove_old_temp_files(replacement.target);
    if (backup_name) remove_old_temp_files(backup_name);
    return true;
}
