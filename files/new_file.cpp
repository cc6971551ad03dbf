#include "files/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "files/path_parts.h"
#include "files/write_all.h"

namespace {

constexpr std::size_t COPY_CHUNK = 8192;

// The name number n of the series of `path`: n = 0 is `path` itself.
bool series_name(const char* path, int n, char* out, std::size_t size) {
    int length = n == 0 ? std::snprintf(out, size, "%s", path) : std::snprintf(out, size, "%s.%d", path, n);
    return length > 0 && static_cast<std::size_t>(length) < size;
}

void sync_directory_of(const char* path) {
    char directory[PATH_MAX];
    if (!directory_of(path, directory, sizeof directory)) return;
    int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// Copies the regular file `from` into a new temporary file beside `beside`,
// synced, with from's permission bits (set-ID bits never).
bool copy_into_temp(const char* from, const char* beside, TempFile& out, FileError& error) {
    int in = open(from, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (in < 0) return fail(error, errno);
    struct stat old;
    if (fstat(in, &old) != 0 || !S_ISREG(old.st_mode)) {
        close(in);
        return fail(error, EINVAL, "not a regular file");
    }
    if (!temp_create(out, beside, (old.st_mode & 0777) | S_IRUSR | S_IWUSR, error)) {
        close(in);
        return false;
    }
    bool ok = true;
    char buffer[COPY_CHUNK];
    for (off_t left = old.st_size; ok && left > 0;) {
        ssize_t got = read(in, buffer, left < off_t{COPY_CHUNK} ? static_cast<size_t>(left) : COPY_CHUNK);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0 || fail(error, errno);
            break;
        }
        ok = write_all(out.fd, buffer, static_cast<std::size_t>(got)) || fail(error, errno);
        left -= got;
    }
    close(in);
    if (ok) ok = temp_sync(out, error);
    if (!ok) temp_discard(out);
    return ok;
}

}  // namespace

bool temp_link_free_name(TempFile& temp, const char* path, char* chosen, std::size_t size, FileError& error) {
    for (int n = 0; n < FREE_NAME_TRIES; ++n) {
        if (!series_name(path, n, chosen, size)) {
            fail(error, ENAMETOOLONG);
            break;
        }
        if (temp_link_as(temp, chosen, error)) {
            sync_directory_of(chosen);
            return true;
        }
        if (error.code != EEXIST) break;
    }
    temp_discard(temp);
    chosen[0] = '\0';
    return false;
}

bool keep_under_free_name(const char* existing, const char* path, char* chosen, std::size_t size, FileError& error) {
    for (int n = 0; n < FREE_NAME_TRIES; ++n) {
        if (!series_name(path, n, chosen, size)) return fail(error, ENAMETOOLONG);
        if (link(existing, chosen) == 0) {
            sync_directory_of(chosen);
            return true;
        }
        if (errno == EEXIST) continue;
        // No second link here (another file system, or none at all): a copy.
        TempFile copy;
        if (!copy_into_temp(existing, path, copy, error)) return false;
        return temp_link_free_name(copy, path, chosen, size, error);
    }
    chosen[0] = '\0';
    return fail(error, EEXIST);
}
