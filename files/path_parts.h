// The parts of a file's path.
#pragma once

#include <cstddef>
#include <cstring>

// Writes the directory part of `path` into `out`: "." for a bare name, "/"
// for a name in the root directory. False when it does not fit.
inline bool directory_of(const char* path, char* out, std::size_t size) {
    const char* end = std::strrchr(path, '/');
    if (!end) {
        path = ".";
        end = path + 1;
    } else if (end == path) {
        ++end;  // the root keeps its "/"
    }
    auto length = static_cast<std::size_t>(end - path);
    if (length >= size) return false;
    std::memcpy(out, path, length);
    out[length] = '\0';
    return true;
}

// The last part of `path`: the name within its directory.
inline const char* name_of(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}
