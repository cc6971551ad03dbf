/*
 * Puts a file under the first free name of a numbered series. A name is claimed by linking to it;
 * EEXIST means it is taken and the next number is tried, up to FREE_NAME_TRIES names.
 * temp_link_free_name does this for a temporary file, keep_under_free_name for an existing one,
 * with a copy where a second link cannot be made.
 */
#include "files/new_file.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/file_copy.h"
#include "files/fitted_name.h"
#include "files/path_parts.h"
#include "files/system_calls.h"

namespace {

// `chosen` with the directory part of `path` before it, into `out`.
bool path_beside(const char* path, const char* chosen, char* out, std::size_t size) {
    const char* slash = std::strrchr(path, '/');
    // For "/a" the precision is 0, so the result is "/" and the chosen name.
    int n = slash ? std::snprintf(out, size, "%.*s/%s", static_cast<int>(slash - path), path, chosen)
                  : std::snprintf(out, size, "%s", chosen);
    return n > 0 && static_cast<std::size_t>(n) < size;
}

// Takes the first free name of the series of `series` in temp's directory;
// the name into `chosen`.
bool link_first_free(TempFile& temp, const char* series, char* chosen, FileError& error) {
    for (int n = 0; n < FREE_NAME_TRIES; ++n) {
        if (!series_name(series, n, chosen)) {
            fail(error, ENAMETOOLONG);
            break;
        }
        if (temp_link_as(temp, chosen, error)) return true;
        // Another number helps against a taken name alone; other errors end the search.
        if (error.code != EEXIST) break;
    }
    temp_discard(temp);
    chosen[0] = '\0';
    return false;
}

}  // namespace

bool series_name(const char* name, int n, char* out) {
    if (n == 0) return fit_name(name, "", out, NAME_MAX + 1);
    char tail[16];
    std::snprintf(tail, sizeof tail, ".%d", n);
    // As part of the tail, the number is not lost when a long name is shortened. "notes.txt" with
    // n = 2 gives "notes.txt.2".
    return fit_name(name, tail, out, NAME_MAX + 1);
}

bool temp_link_free_name(TempFile& temp, const char* path, char* chosen, std::size_t size, FileError& error) {
    char name[NAME_MAX + 1];
    if (!link_first_free(temp, name_of(path), name, error)) {
        chosen[0] = '\0';
        return false;
    }
    // By now the file has its name, so a joined path that does not fit is no failure: the bare
    // name is returned instead.
    if (!path_beside(path, name, chosen, size)) std::snprintf(chosen, size, "%s", name);
    return true;
}

bool keep_under_free_name(int from_dir, const char* existing, int dir, const char* series, char* chosen,
                          FileError& error) {
    for (int n = 0; n < FREE_NAME_TRIES; ++n) {
        if (!series_name(series, n, chosen)) return fail(error, ENAMETOOLONG);
        if (system_calls().linkat(from_dir, existing, dir, chosen, 0) == 0) {
            sync_directory(dir);
            return true;
        }
        if (errno == EEXIST) continue;
        // No second link here (another file system, or none at all): a copy.
        TempFile copy;
        if (!copy_into_temp(from_dir, existing, dir, series, copy, error)) return false;
        // The copy is made once, and its search starts again at 0.
        return link_first_free(copy, series, chosen, error);
    }
    chosen[0] = '\0';
    return fail(error, EEXIST);
}
