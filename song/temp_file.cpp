#include "song/temp_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "song/file_path.h"

namespace {

constexpr int ATTEMPTS = 16;
constexpr int RANDOM_DIGITS = 16;
constexpr char SUFFIX[] = ".tmp";
// A temporary file this old is no save in progress: saves take milliseconds.
constexpr time_t LEFTOVER_AGE_S = 10 * 60;

// 64 random bits. Where the kernel cannot give them at once, the clock and
// the process id still make a name that rarely repeats; O_EXCL catches the
// rest.
uint64_t random_bits() {
    uint64_t bits;
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) == sizeof bits) return bits;
    static uint64_t counter;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return (static_cast<uint64_t>(now.tv_sec) * 1000000007u) ^ static_cast<uint64_t>(now.tv_nsec) ^
           (static_cast<uint64_t>(getpid()) << 40) ^ (++counter << 20);
}

// Writes "<path>.<16 hex digits>.tmp" into `out`.
bool make_name(const char* path, char* out, std::size_t size) {
    int n = std::snprintf(out, size, "%s.%016llx%s", path, static_cast<unsigned long long>(random_bits()), SUFFIX);
    return n > 0 && static_cast<std::size_t>(n) < size;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether `rest` (a name after "<base>.") is what make_name puts there, or
// "<digits>-<digits>.tmp" as earlier versions named their temporary files.
bool is_temp_part(const char* rest) {
    int hex = 0;
    while (is_hex(rest[hex])) ++hex;
    if (hex == RANDOM_DIGITS && std::strcmp(rest + hex, SUFFIX) == 0) return true;
    const char* p = rest;
    if (!is_digit(*p)) return false;
    while (is_digit(*p)) ++p;
    if (*p++ != '-' || !is_digit(*p)) return false;
    while (is_digit(*p)) ++p;
    return std::strcmp(p, SUFFIX) == 0;
}

}  // namespace

int create_temp_file(const char* path, mode_t mode, char* out, std::size_t size) {
    for (int attempt = 0; attempt < ATTEMPTS && make_name(path, out, size); ++attempt) {
        int fd = open(out, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    out[0] = '\0';
    return -1;
}

bool link_temp_file(const char* existing, const char* path, char* out, std::size_t size) {
    for (int attempt = 0; attempt < ATTEMPTS && make_name(path, out, size); ++attempt) {
        if (link(existing, out) == 0) return true;
        if (errno != EEXIST) break;
    }
    out[0] = '\0';
    return false;
}

void remove_old_temp_files(const char* path) {
    char directory[PATH_MAX];
    if (!directory_of(path, directory, sizeof directory)) return;
    const char* base = name_of(path);
    std::size_t base_length = std::strlen(base);

    DIR* dir = opendir(directory);
    if (!dir) return;
    time_t old_before = std::time(nullptr) - LEFTOVER_AGE_S;
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strncmp(name, base, base_length) != 0 || name[base_length] != '.') continue;
        if (!is_temp_part(name + base_length + 1)) continue;
        struct stat st;
        if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(st.st_mode) && st.st_mtime < old_before) unlinkat(dirfd(dir), name, 0);
    }
    closedir(dir);
}
