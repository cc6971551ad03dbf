#include "files/temp_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "files/path_parts.h"

namespace {

constexpr int ATTEMPTS = 16;
constexpr int RANDOM_DIGITS = 16;
constexpr char SUFFIX[] = ".tmp";
// A temporary file this old is no write in progress: even a long export
// writes its file more often than that.
constexpr time_t LEFTOVER_AGE_S = 10 * 60;
constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

std::atomic<int> writes_under_way{0};

// The named temporary files in use, for the signal handler.
constexpr int SLOTS = 4;
char slot_names[SLOTS][PATH_MAX];
volatile sig_atomic_t slot_used[SLOTS];

// The cleanup signals held back while the slots change.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : CLEANUP_SIGNALS) sigaddset(&set, sig);
        pthread_sigmask(SIG_BLOCK, &set, &before_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t before_;
};

void remember(const char* name) {
    SignalsHeld held;
    for (int i = 0; i < SLOTS; ++i)
        if (!slot_used[i]) {
            std::snprintf(slot_names[i], PATH_MAX, "%s", name);
            slot_used[i] = 1;
            return;
        }
}

void forget(const char* name) {
    SignalsHeld held;
    for (int i = 0; i < SLOTS; ++i)
        if (slot_used[i] && std::strcmp(slot_names[i], name) == 0) {
            slot_used[i] = 0;
            return;
        }
}

void on_cleanup_signal(int sig) {
    for (int i = 0; i < SLOTS; ++i)
        if (slot_used[i]) unlink(slot_names[i]);
    // SA_RESETHAND has put the default back and SA_NODEFER lets it act now.
    raise(sig);
}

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

// Writes "<directory>/<base>.<pid>-<16 hex digits>.tmp" into `out`.
bool make_name(const char* directory, const char* base, char* out) {
    int n = std::snprintf(out, PATH_MAX, "%s/%s.%ld-%016llx%s", directory, base, static_cast<long>(getpid()),
                          static_cast<unsigned long long>(random_bits()), SUFFIX);
    return n > 0 && n < PATH_MAX;
}

// The /proc name of an open descriptor, through which linkat names an
// unnamed file.
void proc_name(int fd, char* out, std::size_t size) { std::snprintf(out, size, "/proc/self/fd/%d", fd); }

bool open_unnamed(TempFile& temp, const char* directory, mode_t mode, FileError& error) {
    int fd = open(directory, O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd < 0) {
        // The file system (or the kernel) cannot: a named file then.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOSYS) return false;
        return fail(error, errno);
    }
    char proc[32];
    proc_name(fd, proc, sizeof proc);
    if (access(proc, F_OK) != 0) {  // no /proc: it could not be named later
        close(fd);
        return false;
    }
    flock(fd, LOCK_EX | LOCK_NB);
    temp.fd = fd;
    temp.unnamed = true;
    temp.name[0] = '\0';
    return true;
}

bool open_named(TempFile& temp, const char* directory, const char* base, mode_t mode, FileError& error) {
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        if (!make_name(directory, base, temp.name)) return fail(error, ENAMETOOLONG);
        // Remembered before it exists: a signal right after the open
        // removes it too.
        remember(temp.name);
        int fd = open(temp.name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            // Locked while in use, so that no stale-file removal takes it.
            flock(fd, LOCK_EX | LOCK_NB);
            temp.fd = fd;
            temp.unnamed = false;
            return true;
        }
        int code = errno;
        forget(temp.name);
        errno = code;
        if (errno != EEXIST) break;
    }
    temp.name[0] = '\0';
    return fail(error, errno);
}

bool create(TempFile& temp, const char* directory, const char* base, mode_t mode, FileError& error) {
    temp = TempFile{};
    error = FileError{};
    bool made = open_unnamed(temp, directory, mode, error);
    if (!made && error.code == 0) made = open_named(temp, directory, base, mode, error);
    if (made) ++writes_under_way;
    return made;
}

void finished(TempFile& temp) {
    if (temp.fd >= 0) close(temp.fd);
    temp.fd = -1;
    if (temp.name[0]) forget(temp.name);
    temp.name[0] = '\0';
    --writes_under_way;
}

// Gives an unnamed file a temporary name beside `target`.
bool name_unnamed(TempFile& temp, const char* target, FileError& error) {
    char directory[PATH_MAX], proc[32];
    if (!directory_of(target, directory, sizeof directory)) return fail(error, ENAMETOOLONG);
    proc_name(temp.fd, proc, sizeof proc);
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        if (!make_name(directory, name_of(target), temp.name)) return fail(error, ENAMETOOLONG);
        remember(temp.name);
        if (linkat(AT_FDCWD, proc, AT_FDCWD, temp.name, AT_SYMLINK_FOLLOW) == 0) return true;
        int code = errno;
        forget(temp.name);
        if (code != EEXIST) {
            temp.name[0] = '\0';
            return fail(error, code);
        }
    }
    temp.name[0] = '\0';
    return fail(error, EEXIST);
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether `rest` (a name after "<base>.") is one of our temporary names:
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

bool process_gone(long pid) { return pid > 0 && pid != getpid() && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

}  // namespace

bool temp_create(TempFile& temp, const char* beside, mode_t mode, FileError& error) {
    char directory[PATH_MAX];
    if (!directory_of(beside, directory, sizeof directory)) return fail(error, ENAMETOOLONG);
    return create(temp, directory, name_of(beside), mode, error);
}

bool temp_create_in(TempFile& temp, const char* directory, mode_t mode, FileError& error) {
    return create(temp, directory, "zimbela", mode, error);
}

bool temp_sync(TempFile& temp, FileError& error) { return fsync(temp.fd) == 0 || fail(error, errno); }

bool temp_rename_over(TempFile& temp, const char* target, FileError& error) {
    bool ok;
    if (temp.unnamed) {
        // Named for the moment of the rename only; locked the while.
        ok = name_unnamed(temp, target, error);
        if (ok && rename(temp.name, target) != 0) {
            fail(error, errno);
            unlink(temp.name);
            ok = false;
        }
    } else {
        ok = temp.fd < 0 || close(temp.fd) == 0 || fail(error, errno);
        temp.fd = -1;
        if (ok && rename(temp.name, target) != 0) ok = fail(error, errno);
        if (!ok) unlink(temp.name);
    }
    finished(temp);
    return ok;
}

bool temp_link_as(TempFile& temp, const char* path, FileError& error) {
    if (temp.unnamed) {
        char proc[32];
        proc_name(temp.fd, proc, sizeof proc);
        if (linkat(AT_FDCWD, proc, AT_FDCWD, path, AT_SYMLINK_FOLLOW) != 0) return fail(error, errno);
        finished(temp);
        return true;
    }
    // Never over an existing name: renameat2 refuses one, and where a file
    // system cannot do that, so does link.
    if (renameat2(AT_FDCWD, temp.name, AT_FDCWD, path, RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) return fail(error, errno);
        if (link(temp.name, path) != 0) return fail(error, errno);
        unlink(temp.name);
    }
    finished(temp);
    return true;
}

bool temp_link_existing(TempFile& temp, const char* existing, const char* beside, FileError& error) {
    temp = TempFile{};
    error = FileError{};
    char directory[PATH_MAX];
    if (!directory_of(beside, directory, sizeof directory)) return fail(error, ENAMETOOLONG);
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        if (!make_name(directory, name_of(beside), temp.name)) return fail(error, ENAMETOOLONG);
        remember(temp.name);
        if (link(existing, temp.name) == 0) {
            ++writes_under_way;
            return true;
        }
        int code = errno;
        forget(temp.name);
        if (code != EEXIST) {
            temp.name[0] = '\0';
            return fail(error, code);
        }
    }
    temp.name[0] = '\0';
    return fail(error, EEXIST);
}

void temp_discard(TempFile& temp) {
    if (temp.fd < 0 && !temp.name[0]) return;
    if (!temp.unnamed && temp.name[0]) unlink(temp.name);
    finished(temp);
}

int scratch_file(FileError& error) {
    const char* tmp = std::getenv("TMPDIR");
    const char* directory = tmp && *tmp == '/' ? tmp : "/tmp";
    error = FileError{};
    int fd = open(directory, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOSYS) return fail(error, errno), -1;
    char name[PATH_MAX];
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        if (!make_name(directory, "zimbela", name)) return fail(error, ENAMETOOLONG), -1;
        SignalsHeld held;  // from open to unlink, no signal leaves the name behind
        fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            unlink(name);
            return fd;
        }
        if (errno != EEXIST) break;
    }
    fail(error, errno);
    return -1;
}

void remove_stale_temp_files(const char* path) {
    char directory[PATH_MAX];
    if (!directory_of(path, directory, sizeof directory)) return;
    const char* base = name_of(path);
    std::size_t base_length = std::strlen(base);

    DIR* dir = opendir(directory);
    if (!dir) return;
    time_t old_before = std::time(nullptr) - LEFTOVER_AGE_S;
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        long pid = 0;
        if (std::strncmp(name, base, base_length) != 0 || name[base_length] != '.') continue;
        if (!is_temp_part(name + base_length + 1, pid)) continue;
        int fd = openat(dirfd(dir), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st, still;
        // Ours, a regular file, left: nobody holds its lock, and its writer
        // is gone or it is old.
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
            (st.st_mtime < old_before || process_gone(pid)) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            fstatat(dirfd(dir), name, &still, AT_SYMLINK_NOFOLLOW) == 0 && still.st_ino == st.st_ino &&
            still.st_dev == st.st_dev)
            unlinkat(dirfd(dir), name, 0);
        close(fd);
    }
    closedir(dir);
}

void remove_temp_files_on_signals() {
    for (int sig : CLEANUP_SIGNALS) {
        struct sigaction action {};
        action.sa_handler = on_cleanup_signal;
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        // A signal that the caller ignores (nohup) stays ignored.
        struct sigaction before {};
        if (sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(sig, &action, nullptr);
    }
}

void sync_directory_of(const char* path) {
    char directory[PATH_MAX];
    if (!directory_of(path, directory, sizeof directory)) return;
    int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;  // a directory we may write but not read
    ++writes_under_way;  // a slow disk makes this wait too
    fsync(fd);
    --writes_under_way;
    close(fd);
}

bool file_write_under_way() { return writes_under_way.load() > 0; }
