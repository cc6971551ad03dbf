#include "cli/song_loading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "song/song_file.h"
#include "song/song_store.h"

namespace {

// Runs load_song in the directory dir and comes back.
bool load_in(const char* dir, std::string& error) {
    int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (here < 0 || chdir(dir) != 0) {
        error = std::strerror(errno);
        if (here >= 0) close(here);
        return false;
    }
    load_song();
    bool back = fchdir(here) == 0;
    close(here);
    if (!back) error = "cannot return to the current directory";
    return back;
}

// Runs load_song in a fresh private directory where ZIMBELA.TXT links to
// the file at path, and removes the directory after.
bool load_through_link(const std::string& path, std::string& error) {
    char full[PATH_MAX];
    if (!realpath(path.c_str(), full)) {
        error = std::strerror(errno);
        return false;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/zimbela-load-XXXXXX";
    if (!mkdtemp(dir.data())) {
        error = std::string("cannot make a directory to load in: ") + std::strerror(errno);
        return false;
    }
    const std::string link = dir + "/" + SONG_FILE_NAME;
    bool ok = symlink(full, link.c_str()) == 0;
    if (!ok) error = std::string("cannot link to it: ") + std::strerror(errno);
    if (ok) ok = load_in(dir.c_str(), error);
    unlink(link.c_str());
    rmdir(dir.c_str());
    return ok;
}

}  // namespace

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
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    close(fd);

    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (!(name == SONG_FILE_NAME ? load_in(dir.c_str(), error) : load_through_link(path, error))) return false;
    // What the command loop does before every key: play sees the song so.
    renumber_song();
    if (note_count == 0) {
        error = "no notes (an empty or bad song file)";
        return false;
    }
    return true;
}
