#include "cli/song_loading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "song/song_file.h"
#include "song/song_store.h"

bool load_song_at(const std::string& path, std::string& error) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        error = "is a directory";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "not a regular file";
        return false;
    }
    // Said apart from a bad file: the reader cannot tell the two.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    close(fd);

    if (!read_song_file(path.c_str())) {
        error = "not a song file (pairs of pitch and length expected)";
        return false;
    }
    // What the command loop does before every key: play sees the song so.
    renumber_song();
    if (note_count == 0) {
        error = "no notes";
        return false;
    }
    return true;
}
