#include "files/state_directory.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// mkdir -p, each new directory private to the user.
bool make_directories(char* path) {
    for (char* p = path + 1;; ++p) {
        if (*p != '/' && *p != '\0') continue;
        char kept = *p;
        *p = '\0';
        bool ok = mkdir(path, 0700) == 0 || errno == EEXIST;
        *p = kept;
        if (!ok) return false;
        if (kept == '\0') break;
    }
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool state_directory(const char* program, char* out, std::size_t size) {
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    int n;
    // The variable counts only as an absolute path, as the XDG rules say.
    if (state && state[0] == '/')
        n = std::snprintf(out, size, "%s/%s", state, program);
    else if (home && home[0] == '/')
        n = std::snprintf(out, size, "%s/.local/state/%s", home, program);
    else
        return false;
    return n > 0 && static_cast<std::size_t>(n) < size && make_directories(out);
}

const char* temp_directory() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && tmp[0] == '/' ? tmp : "/tmp";
}
