#include "song/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

constexpr int NAME_SIZE = 96;
constexpr int CREATE_ATTEMPTS = 100;

char temp_name[NAME_SIZE];    // the new file while it is written
char backup_temp[NAME_SIZE];  // the backup until it replaces the older one
char copy_buffer[8192];
unsigned name_counter;

// Writes into `out` a name that this process has not used before: `base`
// with the process id and a counter.
bool next_name(const char* base, char* out) {
    int n = std::snprintf(out, NAME_SIZE, "%s.%ld-%u.tmp", base, static_cast<long>(getpid()), name_counter++);
    return n > 0 && n < NAME_SIZE;
}

// Creates a file under a fresh name made from `base` and writes the name into
// `out`. The file did not exist before (O_EXCL). -1 on failure.
int create_unique(const char* base, char* out, mode_t mode) {
    for (int attempt = 0; attempt < CREATE_ATTEMPTS && next_name(base, out); ++attempt) {
        int fd = open(out, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    out[0] = '\0';
    return -1;
}

// Makes a second link to `name` under a fresh name made from `base`, written
// into `out`. False with errno set on failure.
bool link_unique(const char* name, const char* base, char* out) {
    for (int attempt = 0; attempt < CREATE_ATTEMPTS && next_name(base, out); ++attempt) {
        if (link(name, out) == 0) return true;
        if (errno != EEXIST) return false;
    }
    return false;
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

// Copies the file `from` to a new temporary file beside `to`, on the disk,
// and renames it to `to`. For file systems without hard links.
bool copy_file(const char* from, const char* to, mode_t mode) {
    int in = open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    int out = create_unique(to, backup_temp, mode);
    if (out < 0) {
        close(in);
        return false;
    }
    bool ok = true;
    for (;;) {
        ssize_t got = read(in, copy_buffer, sizeof copy_buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        if (!write_all(out, copy_buffer, got)) {
            ok = false;
            break;
        }
    }
    close(in);
    if (fsync(out) != 0) ok = false;
    if (close(out) != 0) ok = false;
    if (ok && rename(backup_temp, to) == 0) return true;
    unlink(backup_temp);
    return false;
}

// Keeps the file `name` as `backup_name`, replacing an older backup. The
// backup is a second link to the same file where the file system has links,
// otherwise a copy. True also when there is no file to keep.
bool keep_backup(const char* name, const char* backup_name) {
    struct stat old;
    if (lstat(name, &old) != 0) return errno == ENOENT;
    // Link under a temporary name first, so that an older backup is replaced
    // in one step rather than removed first.
    if (link_unique(name, backup_name, backup_temp)) {
        bool renamed = rename(backup_temp, backup_name) == 0;
        // When the backup already was a link to this same file, rename
        // leaves both names; the temporary one goes either way.
        unlink(backup_temp);
        return renamed;
    }
    if (errno == ENOENT) return true;  // the old file went away meanwhile
    return copy_file(name, backup_name, old.st_mode & 07777);
}

// Flushes the directory entries (the renames) to the disk. A file system
// that cannot flush a directory says EINVAL; that is no failure of ours.
bool sync_directory() {
    int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return true;  // a directory we may write but not read
    bool ok = fsync(fd) == 0 || errno == EINVAL;
    close(fd);
    return ok;
}

}  // namespace

std::FILE* begin_replace(const char* name) {
    int fd = create_unique(name, temp_name, 0666);
    if (fd < 0) return nullptr;
    // The new file keeps the permissions of the one it replaces.
    struct stat old;
    if (stat(name, &old) == 0 && S_ISREG(old.st_mode)) (void)fchmod(fd, old.st_mode & 07777);
    std::FILE* file = fdopen(fd, "w");
    if (!file) {
        close(fd);
        unlink(temp_name);
    }
    return file;
}

void abandon_replace(std::FILE* file) {
    std::fclose(file);
    unlink(temp_name);
}

bool finish_replace(std::FILE* file, const char* name, const char* backup_name) {
    bool ok = std::fflush(file) == 0;
    if (ok) ok = fsync(fileno(file)) == 0;
    if (std::fclose(file) != 0) ok = false;
    if (ok) ok = keep_backup(name, backup_name);
    if (ok) ok = rename(temp_name, name) == 0;
    if (!ok) {
        unlink(temp_name);
        return false;
    }
    return sync_directory();
}
