/*
 * Checks a path step by step, so that each kind of failure gets its own message, then has the song
 * read into the store and renumbered.
 */
#include "cli/song_loading.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/resolve_path.h"
#include "song/song_file.h"
#include "song/song_store.h"

bool load_song_at(const std::string& path, std::string& error) {
    // Said apart from a bad file: the reader cannot tell these.
    char resolved[PATH_MAX];
    FileError refused;
    if (!resolve_path(path.c_str(), resolved, sizeof resolved, refused)) {
        error = file_error_text(refused);
        return false;
    }
    struct stat st;
    if (stat(resolved, &st) != 0) {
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
    // Only a test of read permission, which stat does not tell; the descriptor is closed unread.
    // O_NONBLOCK keeps the open from waiting if a FIFO has taken the file's place since the stat.
    int fd = open(resolved, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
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
    // A file can be read and still hold zero notes; after true, callers can count on at least one.
    if (note_count == 0) {
        error = "no notes";
        return false;
    }
    return true;
}
