/*
 * Takes the first free name of a series by trying to create each in turn, so that a name is never
 * checked first and lost to another process before use.
 */
#include "files/new_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "files/file_copy.h"

namespace {

// The name number n of the series of `path`: n = 0 is `path` itself.
bool series_name(const char* path, int n, char* out, std::size_t size) {
    // snprintf returns the length wanted, so a result equal to size is already cut: the 13
    // characters of "ZIMBELA.SAV.1" need a size of 14.
    int length = n == 0 ? std::snprintf(out, size, "%s", path) : std::snprintf(out, size, "%s.%d", path, n);
    return length > 0 && static_cast<std::size_t>(length) < size;
}

}  // namespace

bool temp_link_free_name(TempFile& temp, const char* path, char* chosen, std::size_t size, FileError& error) {
    for (int n = 0; n < FREE_NAME_TRIES; ++n) {
        if (!series_name(path, n, chosen, size)) {
            fail(error, ENAMETOOLONG);
            break;
        }
        if (temp_link_as(temp, chosen, error)) {
            sync_directory_of(chosen);
            return true;
        }
        if (error.code != EEXIST) break;
    }
    // A failed temp_link_as leaves the temporary file in place, so it is removed here.
    temp_discard(temp);
    chosen[0] = '\0';
    return false;
}

bool keep_under_free_name(const char* existing, const char* path, char* chosen, std::size_t size, FileError& error) {
    for (int n = 0; n < FREE_NAME_TRIES; ++n) {
        if (!series_name(path, n, chosen, size)) return fail(error, ENAMETOOLONG);
        if (link(existing, chosen) == 0) {
            sync_directory_of(chosen);
            return true;
        }
        if (errno == EEXIST) continue;
        // No second link here (another file system, or none at all): a copy.
        TempFile copy;
        if (!copy_into_temp(existing, path, copy, error)) return false;
        // Starts again at n = 0; names still taken give EEXIST once more and are passed over.
        return temp_link_free_name(copy, path, chosen, size, error);
    }
    chosen[0] = '\0';
    return fail(error, EEXIST);
}
