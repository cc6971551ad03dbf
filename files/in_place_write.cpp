/*
 * Writes over an existing file through its own descriptor, with a copy in the state directory to
 * fall back on. begin_in_place makes the copy first, then opens and empties the old file and puts
 * its descriptor in temp.fd, where replace_write sends the new bytes. finish_in_place flushes
 * them; undo_in_place writes the old content back from kept_copy, which is -1 when no copy is held
 * open.
 */
#include "files/in_place_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/file_copy.h"
#include "files/new_file.h"
#include "files/state_directory.h"
#include "files/system_calls.h"
#include "files/temp_cleanup.h"

namespace {

constexpr char PROGRAM[] = "zimbela";
constexpr mode_t PRIVATE_MODE = 0600;

const char* last_part(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The file `name` in `dir` open for reading, when it is still `made`; -1
// otherwise.
int open_same(int dir, const char* name, const struct stat& made) {
    const SystemCalls& sys = system_calls();
    int fd = sys.openat(dir, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0);
    struct stat st;
    // Device and inode together identify a file, so another one put under the same name is turned
    // away.
    if (fd >= 0 && sys.fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == made.st_dev &&
        st.st_ino == made.st_ino)
        return fd;
    if (fd >= 0) sys.close(fd);
    return -1;
}

// Copies the old file into the state directory under the first free name
// of `series`; its path into backup_path.
bool keep_copy(FileReplacement& replacement, const char* series) {
    char directory[PATH_MAX];
    FileError& error = replacement.error;
    if (!state_directory(PROGRAM, directory, sizeof directory)) return fail(error, EACCES);
    PinnedPath state;
    if (!pin_path(directory, state, error)) return false;
    int dir = system_calls().openat(state.dir, state.name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (dir < 0) return fail(error, errno);
    TempFile copy;
    char chosen[NAME_MAX + 1];
    const PinnedPath& target = replacement.target;
    bool kept = copy_into_temp(target.dir, target.name, dir, series, copy, error);
    struct stat made;
    if (kept) {
        (void)system_calls().fchmod(copy.fd, PRIVATE_MODE);  // a copy in the user's own place
        // Noted before the copy gets its name, so that open_same can tell whether that name still
        // leads to it.
        kept = system_calls().fstat(copy.fd, &made) == 0 || fail(error, errno);
        char path[PATH_MAX];
        kept = kept && temp_link_free_name(copy, series, chosen, sizeof chosen, error);
        if (kept && std::snprintf(path, sizeof path, "%s/%s", state.path, chosen) < PATH_MAX) {
            replacement.backup = BackupResult::Kept;
            std::memcpy(replacement.backup_path, path, sizeof path);
        }
    }
    // Held open for a write that fails part way, so that the old content
    // comes back from the very copy that was made.
    if (kept) replacement.kept_copy = open_same(dir, chosen, made);
    system_calls().close(dir);
    return kept;
}

}  // namespace

bool begin_in_place(FileReplacement& replacement, const char* keep_as) {
    const SystemCalls& sys = system_calls();
    // keep_copy reports into the same error, so the directory's refusal is saved here and put back
    // when no copy can be made.
    FileError refused = replacement.error;  // what the directory said
    if (!keep_copy(replacement, last_part(keep_as))) {
        replacement.error = refused;
        return false;
    }
    const PinnedPath& target = replacement.target;
    int fd = sys.openat(target.dir, target.name, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0);
    struct stat st;
    // The open has no O_TRUNC, and ftruncate comes last in the chain: the file is emptied after it
    // has proved to be the regular file seen at the start.
    if (fd < 0 || sys.fstat(fd, &st) != 0 || st.st_dev != replacement.old.st_dev ||
        st.st_ino != replacement.old.st_ino || !S_ISREG(st.st_mode) || sys.ftruncate(fd, 0) != 0) {
        fail(replacement.error, fd < 0 ? errno : EAGAIN, fd < 0 ? nullptr : "the file changed while it was opened");
        if (fd >= 0) sys.close(fd);
        close_kept_copy(replacement);
        return false;
    }
    replacement.temp = TempFile{};
    replacement.temp.fd = fd;
    replacement.in_place = true;
    write_begins();
    return true;
}

bool finish_in_place(FileReplacement& replacement) {
    bool ok = temp_sync(replacement.temp, replacement.error);
    // The undo needs temp.fd and kept_copy, so it runs before either is given up. It closes the
    // copy itself; the close that follows then finds -1 and does nothing.
    if (!ok) undo_in_place(replacement);
    close_kept_copy(replacement);
    temp_discard(replacement.temp);
    return ok;
}

void undo_in_place(FileReplacement& replacement) {
    const SystemCalls& sys = system_calls();
    int fd = replacement.temp.fd;
    int copy = replacement.kept_copy;
    // Keeps replacement.error on the failure that led here.
    FileError ignored;
    // Without a held copy the chain stops before truncating. Truncation leaves the offset of fd
    // alone, hence the rewind: after 4096 written bytes the old content would otherwise land at
    // 4096, behind zeros.
    if (fd >= 0 && copy >= 0 && sys.ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0 &&
        lseek(copy, 0, SEEK_SET) == 0 && copy_bytes(copy, replacement.old.st_size, fd, ignored))
        sys.fsync(fd);
    close_kept_copy(replacement);
}

void close_kept_copy(FileReplacement& replacement) {
    if (replacement.kept_copy >= 0) system_calls().close(replacement.kept_copy);
    replacement.kept_copy = -1;
}
