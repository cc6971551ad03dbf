// The system calls of files/, through one table, so that a test can put a
// failure of its choosing (a full disk, an I/O error, a directory swapped
// for a link while a flush waits) into any step without root and without
// touching the rest of the program. Everything in files/ calls the kernel
// through system_calls(); nothing else in the program sees the table.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

struct SystemCalls {
    int (*openat)(int dir, const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    int (*dup)(int fd);  // close-on-exec
    ssize_t (*read)(int fd, void* buffer, std::size_t count);
    ssize_t (*write)(int fd, const void* bytes, std::size_t count);
    int (*fsync)(int fd);
    int (*ftruncate)(int fd, off_t length);
    int (*fstat)(int fd, struct stat* st);
    int (*fstatat)(int dir, const char* path, struct stat* st, int flags);
    ssize_t (*readlinkat)(int dir, const char* path, char* out, std::size_t size);
    int (*linkat)(int from_dir, const char* from, int to_dir, const char* to, int flags);
    // renameat2: flags 0 is renameat, RENAME_NOREPLACE never replaces.
    int (*renameat)(int from_dir, const char* from, int to_dir, const char* to, unsigned flags);
    int (*unlinkat)(int dir, const char* path, int flags);
    int (*mkdirat)(int dir, const char* path, mode_t mode);
    int (*fchmod)(int fd, mode_t mode);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    int (*faccessat)(int dir, const char* path, int mode, int flags);
    int (*flock)(int fd, int operation);
};

// The table in use: the kernel's calls unless a test has put others in.
const SystemCalls& system_calls();

// The kernel's own calls, for a test's replacement to fall back on.
const SystemCalls& kernel_system_calls();

// Puts `replacement` in use for its lifetime, then the table that was in
// use before. For tests; one thread.
class SystemCallOverride {
public:
    explicit SystemCallOverride(const SystemCalls& replacement);
    ~SystemCallOverride();
    SystemCallOverride(const SystemCallOverride&) = delete;
    SystemCallOverride& operator=(const SystemCallOverride&) = delete;

private:
    SystemCalls replacement_;
    const SystemCalls* before_;
};
