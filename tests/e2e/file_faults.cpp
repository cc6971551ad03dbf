// A stand-in for a file system or a disk the machine does not have, loaded
// into the program under test with LD_PRELOAD:
//   FAULT_NO_TMPFILE=1        open(..., O_TMPFILE) fails with EOPNOTSUPP, as
//                             on a file system without unnamed files
//   FAULT_FSYNC_DELAY_MS=N    every fsync and fdatasync of a regular file
//                             first waits N ms, as on a slow disk
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <ctime>

namespace {

bool no_tmpfile() {
    const char* value = std::getenv("FAULT_NO_TMPFILE");
    return value && value[0] == '1';
}

void slow_disk(int fd) {
    const char* value = std::getenv("FAULT_FSYNC_DELAY_MS");
    struct stat st;
    if (!value || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    long ms = std::atol(value);
    timespec left{ms / 1000, (ms % 1000) * 1000000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

mode_t mode_of(int flags, va_list args) {
    return (flags & O_CREAT) || (flags & __O_TMPFILE) == __O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_of(flags, args);
    va_end(args);
    if ((flags & __O_TMPFILE) == __O_TMPFILE && no_tmpfile()) {
        errno = EOPNOTSUPP;
        return -1;
    }
    static auto real = next<int (*)(const char*, int, ...)>("open");
    return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_of(flags, args);
    va_end(args);
    return open(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_of(flags, args);
    va_end(args);
    if ((flags & __O_TMPFILE) == __O_TMPFILE && no_tmpfile()) {
        errno = EOPNOTSUPP;
        return -1;
    }
    static auto real = next<int (*)(int, const char*, int, ...)>("openat");
    return real(dir, path, flags, mode);
}

int fsync(int fd) {
    slow_disk(fd);
    static auto real = next<int (*)(int)>("fsync");
    return real(fd);
}

int fdatasync(int fd) {
    slow_disk(fd);
    static auto real = next<int (*)(int)>("fdatasync");
    return real(fd);
}
}
