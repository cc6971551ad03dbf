/*
 * Copies a regular file into a temporary file and works out the permission bits it may carry.
 * copy_into_temp opens and checks the source, creates the temporary file, sets its mode, then
 * hands both descriptors to copy_bytes. A failure after creation discards the temporary file; on
 * success it stays open in `out`, for the caller to put in place.
 */
#include "files/file_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "files/system_calls.h"
#include "files/write_all.h"

namespace {

constexpr mode_t OWNER_READ_WRITE = S_IRUSR | S_IWUSR;
constexpr std::size_t COPY_CHUNK = 8192;

}  // namespace

mode_t mode_standing_for(const struct stat& old, int fd) {
    const SystemCalls& sys = system_calls();
    // An owner of -1 leaves the owner as it is, so the second call tries the group alone. The
    // fstat below decides what was achieved.
    if (sys.fchown(fd, old.st_uid, old.st_gid) != 0 && sys.fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
        // The file stays the user's, in the user's group: see below.
    }
    mode_t bits = old.st_mode & 0777;
    struct stat now;
    if (sys.fstat(fd, &now) != 0 || now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
        // A bit survives when owner, group and others all had it: 0754 gives 7 & 5 & 4 = 4, spread
        // to 0444, then 0644 with the owner's bits.
        mode_t everyone = bits & (bits >> 3) & (bits >> 6) & 07;
        bits = everyone * 0111;
    }
    return bits | OWNER_READ_WRITE;
}

bool copy_bytes(int in, off_t size, int out, FileError& error) {
    char buffer[COPY_CHUNK];
    for (off_t left = size; left > 0;) {
        // Asking for no more than `left` ends the copy at `size` even if the file grows.
        ssize_t got = system_calls().read(in, buffer, left < off_t{COPY_CHUNK} ? static_cast<size_t>(left) : COPY_CHUNK);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(error, errno);
        if (got == 0) return true;  // the file got shorter meanwhile; what there was is copied
        if (!write_all(out, buffer, static_cast<std::size_t>(got))) return fail(error, errno);
        left -= got;
    }
    return true;
}

bool copy_into_temp(int from_dir, const char* from, int dir, const char* beside, TempFile& out, FileError& error) {
    const SystemCalls& sys = system_calls();
    // O_NONBLOCK keeps the open from waiting on a FIFO, which the S_ISREG test then turns away.
    int in = sys.openat(from_dir, from, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0);
    if (in < 0) return fail(error, errno);
    struct stat old;
    if (sys.fstat(in, &old) != 0 || !S_ISREG(old.st_mode)) {
        sys.close(in);
        return fail(error, EINVAL, "not a regular file");
    }
    if (!temp_create_at(out, dir, beside, OWNER_READ_WRITE, error)) {
        sys.close(in);
        return false;
    }
    (void)sys.fchmod(out.fd, mode_standing_for(old, out.fd));
    bool ok = copy_bytes(in, old.st_size, out.fd, error);
    sys.close(in);
    if (ok) ok = temp_sync(out, error);
    if (!ok) temp_discard(out);
    return ok;
}
