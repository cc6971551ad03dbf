#include "files/open_for_reading.h"

#include <fcntl.h>

#include <cerrno>

#include "files/resolve_path.h"
#include "files/system_calls.h"

namespace {

// A name swapped between the walk and the open is walked again, a few times.
constexpr int ATTEMPTS = 4;

bool refuse(OpenedFile& out, ReadRefusal why, int code, const char* reason = nullptr) {
    out.refusal = why;
    return fail(out.error, code, reason);
}

// Why the walk failed, as a refusal.
bool walk_refused(OpenedFile& out, const FileError& error) {
    out.error = error;
    if ((error.reason && error.code == EACCES) || error.code == ELOOP) out.refusal = ReadRefusal::LinkRefused;
    else if (error.code == ENOENT || error.code == ENOTDIR) out.refusal = ReadRefusal::Missing;
    else out.refusal = ReadRefusal::ReadError;
    return false;
}

// The same file as the walk found: its inode, and of its kind, since the
// inode of a file removed meanwhile may already stand for a FIFO or a device.
bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT);
}

}  // namespace

bool open_for_reading(const char* name, OpenedFile& out) {
    const SystemCalls& sys = system_calls();
    out = OpenedFile{};
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        PinnedPath pinned;
        FileError error;
        if (!pin_path(name, pinned, error)) return walk_refused(out, error);
        if (!pinned.exists) return refuse(out, ReadRefusal::Missing, ENOENT);
        if (S_ISDIR(pinned.st.st_mode)) return refuse(out, ReadRefusal::Directory, EISDIR, "is a directory");
        if (!S_ISREG(pinned.st.st_mode)) return refuse(out, ReadRefusal::NotRegular, EINVAL, "not a regular file");
        // On a regular file O_NONBLOCK changes nothing; on whatever may have
        // taken its place since the walk, the open does not wait.
        int fd = sys.openat(pinned.dir, pinned.name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0);
        if (fd < 0 && (errno == ELOOP || errno == ENOENT)) continue;  // swapped meanwhile: walk again
        if (fd < 0) return refuse(out, ReadRefusal::ReadError, errno);
        if (sys.fstat(fd, &out.st) != 0) {
            int code = errno;
            sys.close(fd);
            return refuse(out, ReadRefusal::ReadError, code);
        }
        if (same_file(out.st, pinned.st)) {
            out.fd = fd;
            return true;
        }
        sys.close(fd);
    }
    return refuse(out, ReadRefusal::ReadError, EAGAIN, "the file changed while it was opened");
}
