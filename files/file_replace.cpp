#include "files/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/file_copy.h"
#include "files/path_parts.h"
#include "files/resolve_path.h"
#include "files/write_all.h"

namespace {

constexpr mode_t OWNER_READ_WRITE = S_IRUSR | S_IWUSR;

// Keeps the regular file `name` as `backup_name`, replacing an older backup
// in one step: a second link to the same file where the file system allows
// it, otherwise a copy. Where neither can be made there is no backup.
void keep_backup(const char* name, const char* backup_name) {
    struct stat old;
    if (lstat(name, &old) != 0 || !S_ISREG(old.st_mode)) return;  // nothing to keep
    TempFile link;
    FileError error;
    if (temp_link_existing(link, name, backup_name, error)) {
        // When the backup already was a link to this same file, rename
        // leaves both names; the temporary one goes either way.
        char temp[PATH_MAX];
        std::snprintf(temp, sizeof temp, "%s", link.name);
        temp_rename_over(link, backup_name, error);
        unlink(temp);
        return;
    }
    TempFile copy;
    if (copy_into_temp(name, backup_name, copy, error)) temp_rename_over(copy, backup_name, error);
}

bool same_directory(const char* a, const char* b) {
    char first[PATH_MAX], second[PATH_MAX];
    return directory_of(a, first, sizeof first) && directory_of(b, second, sizeof second) &&
           std::strcmp(first, second) == 0;
}

}  // namespace

bool begin_replace(FileReplacement& replacement, const char* name) {
    FileError& error = replacement.error;
    error = FileError{};
    replacement.exists = false;
    replacement.temp = TempFile{};
    if (!resolve_path(name, replacement.target, sizeof replacement.target, error)) return false;
    struct stat& old = replacement.old;
    replacement.exists = lstat(replacement.target, &old) == 0;
    if (!replacement.exists && errno != ENOENT) return fail(error, errno);
    // Never into or over a FIFO, a device or a directory; and a file that
    // the user may not write stays as it is, as an open for writing leaves it.
    if (replacement.exists) {
        if (S_ISDIR(old.st_mode)) return fail(error, EISDIR);
        if (!S_ISREG(old.st_mode)) return fail(error, EINVAL, "not a regular file");
        if (faccessat(AT_FDCWD, replacement.target, W_OK, AT_EACCESS) != 0) return fail(error, errno);
    }
    if (!temp_create(replacement.temp, replacement.target, replacement.exists ? OWNER_READ_WRITE : 0666, error))
        return false;
    if (replacement.exists) (void)fchmod(replacement.temp.fd, mode_standing_for(old, replacement.temp.fd));
    return true;
}

bool replace_write(FileReplacement& replacement, const void* bytes, std::size_t count) {
    return write_all(replacement.temp.fd, bytes, count) || fail(replacement.error, errno);
}

void abandon_replace(FileReplacement& replacement) { temp_discard(replacement.temp); }

bool finish_replace(FileReplacement& replacement, const char* backup_name) {
    if (!temp_sync(replacement.temp, replacement.error)) {
        temp_discard(replacement.temp);
        return false;
    }
    // The backup is a service: when it cannot be made, the save goes on.
    if (backup_name && replacement.exists) keep_backup(replacement.target, backup_name);
    if (!temp_rename_over(replacement.temp, replacement.target, replacement.error)) return false;
    // The new file is in place. Nothing below can undo that, so nothing
    // below makes the write fail.
    sync_directory_of(replacement.target);
    if (backup_name && !same_directory(replacement.target, backup_name)) sync_directory_of(backup_name);
    remove_stale_temp_files(replacement.target);
    if (backup_name) remove_stale_temp_files(backup_name);
    return true;
}
