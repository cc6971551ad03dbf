#include "files/temp_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "files/fitted_name.h"
#include "files/system_calls.h"

namespace {

constexpr int RANDOM_DIGITS = 16;
constexpr char SUFFIX[] = ".tmp";
// A temporary file this old is no write in progress: even a long export
// writes its file more often than that.
constexpr time_t LEFTOVER_AGE_S = 10 * 60;

// 64 random bits. Where the kernel cannot give them at once, the clock and
// a counter still make a name that rarely repeats; O_EXCL catches the rest.
uint64_t random_bits() {
    uint64_t bits;
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) == sizeof bits) return bits;
    static uint64_t counter;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return (static_cast<uint64_t>(now.tv_sec) * 1000000007u) ^ static_cast<uint64_t>(now.tv_nsec) ^ (++counter << 20);
}

// ".<name>" and the tail `tail`, fitted.
bool hidden_name(const char* name, const char* tail, char* out) {
    char hidden[NAME_MAX + 2];
    int n = std::snprintf(hidden, sizeof hidden, ".%s", name);
    return n > 0 && fit_name({hidden, static_cast<std::size_t>(n)}, tail, out, NAME_MAX + 1);
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether `rest` (a name after its ".") is a temporary tail:
// "<pid>-<16 hex>.tmp", or as earlier versions made them, "<16 hex>.tmp"
// and "<pid>-<counter>.tmp". `pid` is the process that made it, 0 when the
// name does not say.
bool is_temp_part(const char* rest, long& pid) {
    pid = 0;
    int hex = 0;
    while (is_hex(rest[hex])) ++hex;
    if (hex == RANDOM_DIGITS && std::strcmp(rest + hex, SUFFIX) == 0) return true;
    const char* p = rest;
    if (!is_digit(*p)) return false;
    long number = 0;
    for (; is_digit(*p); ++p) number = number < 100000000 ? number * 10 + (*p - '0') : number;
    if (*p++ != '-') return false;
    const char* after = p;
    while (is_hex(*p)) ++p;
    if (p == after || std::strcmp(p, SUFFIX) != 0) return false;
    bool all_digits = true;
    for (const char* q = after; q < p; ++q) all_digits = all_digits && is_digit(*q);
    if (p - after != RANDOM_DIGITS && !all_digits) return false;
    pid = number;
    return true;
}

// Whether `entry` is a temporary name of the file `name`; its process in pid.
bool is_temp_of(const char* entry, const char* name, long& pid) {
    const char* last = std::strrchr(entry, '.');  // ".tmp"
    if (!last || last == entry) return false;
    const char* tail = last - 1;
    while (tail > entry && *tail != '.') --tail;
    if (*tail != '.' || !is_temp_part(tail + 1, pid)) return false;
    std::size_t length = std::strlen(name);
    if (static_cast<std::size_t>(tail - entry) == length && std::strncmp(entry, name, length) == 0) return true;
    char ours[NAME_MAX + 1];
    return hidden_name(name, tail, ours) && std::strcmp(ours, entry) == 0;
}

bool process_gone(long pid) {
    return pid > 0 && pid != getpid() && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Removes `entry` when it is a leftover: see remove_stale_temp_files.
void remove_if_left(int dir, const char* entry, long pid, time_t old_before) {
    const SystemCalls& sys = system_calls();
    int fd = sys.openat(dir, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) return;
    struct stat st, still;
    // Ours, a regular file, left: nobody holds its lock, and its writer is
    // gone or it is old; and still the file under that name.
    if (sys.fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        (st.st_mtime < old_before || process_gone(pid)) && sys.flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        sys.fstatat(dir, entry, &still, AT_SYMLINK_NOFOLLOW) == 0 && still.st_ino == st.st_ino &&
        still.st_dev == st.st_dev)
        sys.unlinkat(dir, entry, 0);
    sys.close(fd);
}

}  // namespace

bool make_temp_name(const char* name, char* out) {
    char tail[64];
    std::snprintf(tail, sizeof tail, ".%ld-%016llx%s", static_cast<long>(getpid()),
                  static_cast<unsigned long long>(random_bits()), SUFFIX);
    return hidden_name(name, tail, out);
}

void remove_stale_temp_files(int dir, const char* name) {
    int listing = system_calls().openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (listing < 0) return;  // a directory we may write but not read
    DIR* entries = fdopendir(listing);
    if (!entries) {
        system_calls().close(listing);
        return;
    }
    time_t old_before = std::time(nullptr) - LEFTOVER_AGE_S;
    while (const dirent* entry = readdir(entries)) {
        long pid = 0;
        if (is_temp_of(entry->d_name, name, pid)) remove_if_left(dir, entry->d_name, pid, old_before);
    }
    closedir(entries);
}
