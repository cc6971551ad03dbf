#include "cli/same_file.h"

#include <limits.h>
#include <sys/stat.h>

#include "files/resolve_path.h"

namespace {

bool stat_of(const std::string& name, struct stat& st) {
    char resolved[PATH_MAX];
    FileError ignored;
    return resolve_path(name.c_str(), resolved, sizeof resolved, ignored) && stat(resolved, &st) == 0;
}

}  // namespace

bool names_file(const std::string& name, const struct stat& file) {
    struct stat st;
    return stat_of(name, st) && st.st_dev == file.st_dev && st.st_ino == file.st_ino;
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat st;
    return stat_of(a, st) && names_file(b, st);
}
