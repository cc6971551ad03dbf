#include "files/state_directory.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/system_calls.h"

namespace {

// Makes the directories of `path` after its first `base` bytes, which name
// a directory that must exist already; each new one private to the user.
bool make_directories(char* path, std::size_t base) {
    if (base == 0) base = 1;  // the root
    struct stat st;
    char kept = path[base];
    path[base] = '\0';
    const SystemCalls& sys = system_calls();
    bool exists = sys.fstatat(AT_FDCWD, path, &st, 0) == 0 && S_ISDIR(st.st_mode);
    path[base] = kept;
    if (!exists) return false;
    for (char* p = path + base + 1;; ++p) {
        if (*p != '/' && *p != '\0') continue;
        kept = *p;
        *p = '\0';
        bool ok = sys.mkdirat(AT_FDCWD, path, 0700) == 0 || errno == EEXIST;
        *p = kept;
        if (!ok) return false;
        if (kept == '\0') break;
    }
    return sys.fstatat(AT_FDCWD, path, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool state_directory(const char* program, char* out, std::size_t size) {
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    // The variable counts only as an absolute path, as the XDG rules say.
    // What holds the state directory is never made: the home, or the
    // directory that holds $XDG_STATE_HOME.
    int n;
    std::size_t base;
    if (state && state[0] == '/') {
        n = std::snprintf(out, size, "%s/%s", state, program);
        base = static_cast<std::size_t>(std::strrchr(state, '/') - state);
    } else if (home && home[0] == '/') {
        n = std::snprintf(out, size, "%s/.local/state/%s", home, program);
        base = std::strlen(home);
    } else {
        return false;
    }
    return n > 0 && static_cast<std::size_t>(n) < size && make_directories(out, base);
}

const char* temp_directory() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && tmp[0] == '/' ? tmp : "/tmp";
}
