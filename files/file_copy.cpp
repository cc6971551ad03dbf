/*
 * Copies a regular file into a temporary file and works out which permissions the copy may carry.
 * copy_into_temp opens and checks the source, creates the temporary file with owner-only access,
 * applies mode_standing_for, then copies and syncs. On failure the temporary file is discarded and
 * error holds the reason.
 */
#include "files/file_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "files/write_all.h"

namespace {

constexpr mode_t OWNER_READ_WRITE = S_IRUSR | S_IWUSR;
constexpr std::size_t COPY_CHUNK = 8192;

}  // namespace

mode_t mode_standing_for(const struct stat& old, int fd) {
    if (fchown(fd, old.st_uid, old.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
        // The file stays the user's, in the user's group: see below.
    }
    mode_t bits = old.st_mode & 0777;
    struct stat now;
    // Judges by the ownership the file really has now, not by what fchown returned.
    if (fstat(fd, &now) != 0 || now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
        // Old bits 0754 leave 4 for everyone, so 0444, and the owner's bits make it 0644.
        mode_t everyone = bits & (bits >> 3) & (bits >> 6) & 07;
        bits = everyone * 0111;
    }
    return bits | OWNER_READ_WRITE;
}

bool copy_into_temp(const char* from, const char* beside, TempFile& out, FileError& error) {
    // O_NONBLOCK keeps a FIFO from blocking the open before fstat can reject it; O_NOFOLLOW
    // refuses a symbolic link.
    int in = open(from, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (in < 0) return fail(error, errno);
    struct stat old;
    if (fstat(in, &old) != 0 || !S_ISREG(old.st_mode)) {
        close(in);
        return fail(error, EINVAL, "not a regular file");
    }
    if (!temp_create(out, beside, OWNER_READ_WRITE, error)) {
        close(in);
        return false;
    }
    (void)fchmod(out.fd, mode_standing_for(old, out.fd));
    bool ok = true;
    char buffer[COPY_CHUNK];
    for (off_t left = old.st_size; ok && left > 0;) {
        ssize_t got = read(in, buffer, left < off_t{COPY_CHUNK} ? static_cast<size_t>(left) : COPY_CHUNK);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {  // 0: the file got shorter meanwhile; what there was is copied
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
