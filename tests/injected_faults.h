// Faults put into files/ through its system-call table (files/system_calls.h):
// a plan says what fails and how, and the calls in force follow it. One
// plan at a time; a fixture resets it.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <functional>

#include "files/system_calls.h"

namespace injected {

struct Plan {
    int create_errno = 0;      // an openat that creates a file (O_CREAT, O_TMPFILE) fails so
    int read_open_errno = 0;   // an openat for reading fails so
    bool no_tmpfile = false;   // O_TMPFILE refused, as by a file system without it
    int short_writes = 0;      // so many writes take only half of what they are given
    int write_errno = 0;       // then every write fails so
    int file_fsync_errno = 0;  // fsync of a regular file
    int dir_fsync_errno = 0;   // fsync of a directory
    int link_errno = 0;        // linkat of a named file (a backup's second link)
    ino_t barred_directory = 0;  // no file can be created in the directory of this inode (EACCES)
    std::function<void()> before_file_fsync;  // runs as a regular file's fsync begins
};

inline Plan plan;

inline int openat(int dir, const char* path, int flags, mode_t mode) {
    bool tmpfile = (flags & __O_TMPFILE) == __O_TMPFILE;
    bool creates = tmpfile || (flags & O_CREAT);
    if ((tmpfile && plan.no_tmpfile) || (creates && plan.create_errno)) {
        errno = tmpfile && plan.no_tmpfile ? EOPNOTSUPP : plan.create_errno;
        return -1;
    }
    struct stat st;
    if (creates && plan.barred_directory && fstat(dir, &st) == 0 && st.st_ino == plan.barred_directory) {
        errno = EACCES;
        return -1;
    }
    if (!creates && (flags & O_ACCMODE) == O_RDONLY && !(flags & O_PATH) && plan.read_open_errno) {
        errno = plan.read_open_errno;
        return -1;
    }
    return kernel_system_calls().openat(dir, path, flags, mode);
}

inline ssize_t write(int fd, const void* bytes, std::size_t count) {
    if (plan.short_writes > 0 && count > 1) {
        --plan.short_writes;
        return kernel_system_calls().write(fd, bytes, count / 2);
    }
    if (plan.write_errno) {
        errno = plan.write_errno;
        return -1;
    }
    return kernel_system_calls().write(fd, bytes, count);
}

inline int fsync(int fd) {
    struct stat st;
    bool directory = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    if (!directory && plan.before_file_fsync) plan.before_file_fsync();
    int code = directory ? plan.dir_fsync_errno : plan.file_fsync_errno;
    if (code) {
        errno = code;
        return -1;
    }
    return kernel_system_calls().fsync(fd);
}

inline int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    if (plan.link_errno && !(flags & AT_SYMLINK_FOLLOW)) {  // not the naming of an unnamed file
        errno = plan.link_errno;
        return -1;
    }
    return kernel_system_calls().linkat(from_dir, from, to_dir, to, flags);
}

inline SystemCalls calls() {
    SystemCalls table = kernel_system_calls();
    table.openat = openat;
    table.write = write;
    table.fsync = fsync;
    table.linkat = linkat;
    return table;
}

// The plan's calls in force for its lifetime, from a fresh plan.
class Faults {
public:
    Faults() : in_force_((plan = Plan{}, calls())) {}
    ~Faults() { plan = Plan{}; }
    Faults(const Faults&) = delete;
    Faults& operator=(const Faults&) = delete;

private:
    SystemCallOverride in_force_;
};

}  // namespace injected
