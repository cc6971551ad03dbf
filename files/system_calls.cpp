/*
 * Hands out the table that `in_use` points to: the kernel's own calls at first, another while an
 * override lives.
 */
#include "files/system_calls.h"

#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

int kernel_openat(int dir, const char* path, int flags, mode_t mode) { return ::openat(dir, path, flags, mode); }
int kernel_dup(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }
int kernel_fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int kernel_fstatat(int dir, const char* path, struct stat* st, int flags) { return ::fstatat(dir, path, st, flags); }
int kernel_renameat(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
    return ::renameat2(from_dir, from, to_dir, to, flags);
}

// Filled by position, in the order of the struct's fields: close, dup and fsync share one type, so
// swapping them would still compile.
constexpr SystemCalls KERNEL = {
    kernel_openat, ::close, kernel_dup,    ::read,     ::write,  ::fsync,  ::ftruncate, kernel_fstat,  kernel_fstatat, ::readlinkat,
    ::linkat,      kernel_renameat, ::unlinkat, ::mkdirat, ::fchmod, ::fchown, ::faccessat, ::flock,
};

const SystemCalls* in_use = &KERNEL;

}  // namespace

const SystemCalls& system_calls() { return *in_use; }

const SystemCalls& kernel_system_calls() { return KERNEL; }

SystemCallOverride::SystemCallOverride(const SystemCalls& replacement) : replacement_(replacement), before_(in_use) {
    in_use = &replacement_;
}

// Nested overrides must end in reverse order, or `in_use` would be left on a destroyed copy.
SystemCallOverride::~SystemCallOverride() { in_use = before_; }
