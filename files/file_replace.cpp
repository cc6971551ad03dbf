#include "files/file_replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/file_copy.h"
#include "files/in_place_write.h"
#include "files/new_file.h"
#include "files/path_parts.h"
#include "files/system_calls.h"
#include "files/temp_names.h"
#include "files/write_all.h"

namespace {

constexpr mode_t OWNER_READ_WRITE = S_IRUSR | S_IWUSR;

bool backup_failed(FileReplacement& replacement, int code, const char* reason = nullptr) {
    replacement.backup = BackupResult::Failed;
    return fail(replacement.backup_error, code, reason);
}

void backup_kept(FileReplacement& replacement, const char* path) {
    replacement.backup = BackupResult::Kept;
    std::snprintf(replacement.backup_path, sizeof replacement.backup_path, "%s", path);
}

// Keeps the old file as `backup_name`, replacing an older backup in one
// step: a second link to the same file where the file system allows it,
// otherwise a copy. Where neither can be made there is no backup.
void keep_backup(FileReplacement& replacement, const char* backup_name) {
    PinnedPath later;
    FileError& error = replacement.backup_error;
    if (replacement.backup == BackupResult::Failed) return;  // told at the start
    bool pinned = replacement.keep_at.dir >= 0;
    if (!pinned && !pin_path(backup_name, later, error, LastLink::Keep)) {
        backup_failed(replacement, error.code, error.reason);
        return;
    }
    const PinnedPath& backup = pinned ? replacement.keep_at : later;
    if (backup.exists && S_ISDIR(backup.st.st_mode)) {
        backup_failed(replacement, EISDIR, "is a directory");
        return;
    }
    const PinnedPath& target = replacement.target;
    TempFile kept;
    bool made = temp_link_existing(kept, target.dir, target.name, backup.dir, backup.name, error);
    if (!made) made = copy_into_temp(target.dir, target.name, backup.dir, backup.name, kept, error);
    if (!made) {
        backup_failed(replacement, error.code, error.reason);
        return;
    }
    // When the backup already was a link to this same file, rename leaves
    // both names; the temporary one goes either way.
    char temp_name[NAME_MAX + 1];
    std::memcpy(temp_name, kept.name, sizeof temp_name);
    bool linked = !kept.unnamed && kept.fd < 0;
    if (!temp_rename_over(kept, backup.name, error)) {
        backup_failed(replacement, error.code, error.reason);
        return;
    }
    if (linked) system_calls().unlinkat(backup.dir, temp_name, 0);
    remove_stale_temp_files(backup.dir, backup.name);
    backup_kept(replacement, backup_name);
}

bool check_old_file(FileReplacement& replacement) {
    const PinnedPath& target = replacement.target;
    replacement.exists = target.exists;
    if (!target.exists) return true;
    replacement.old = target.st;
    // Never into or over a FIFO, a device or a directory; and a file that
    // the user may not write stays as it is, as an open for writing leaves it.
    if (S_ISDIR(target.st.st_mode)) return fail(replacement.error, EISDIR);
    if (!S_ISREG(target.st.st_mode)) return fail(replacement.error, EINVAL, "not a regular file");
    if (system_calls().faccessat(target.dir, target.name, W_OK, AT_EACCESS) != 0) return fail(replacement.error, errno);
    return true;
}

}  // namespace

bool begin_replace(FileReplacement& replacement, const char* name, const char* keep_as) {
    FileError& error = replacement.error;
    replacement.keep_at.release();
    replacement.temp = TempFile{};
    replacement.in_place = false;
    replacement.backup = BackupResult::None;
    replacement.backup_error = FileError{};
    replacement.backup_path[0] = '\0';
    if (!pin_path(name, replacement.target, error)) return false;
    if (!check_old_file(replacement)) return false;
    std::snprintf(replacement.keep_as, sizeof replacement.keep_as, "%s", keep_as ? keep_as : "");
    if (keep_as && !pin_path(keep_as, replacement.keep_at, replacement.backup_error, LastLink::Keep))
        backup_failed(replacement, replacement.backup_error.code, replacement.backup_error.reason);
    const PinnedPath& target = replacement.target;
    mode_t mode = replacement.exists ? OWNER_READ_WRITE : 0666;
    if (!temp_create_at(replacement.temp, target.dir, target.name, mode, error)) {
        // A directory the user may not write, with a file that they may.
        bool barred = error.code == EACCES || error.code == EPERM;
        return barred && replacement.exists && keep_as && begin_in_place(replacement, keep_as);
    }
    if (replacement.exists) {
        int fd = replacement.temp.fd;
        (void)system_calls().fchmod(fd, mode_standing_for(replacement.old, fd));
    }
    return true;
}

bool replace_write(FileReplacement& replacement, const void* bytes, std::size_t count) {
    return write_all(replacement.temp.fd, bytes, count) || fail(replacement.error, errno);
}

int replace_open_old(const FileReplacement& replacement) {
    const PinnedPath& target = replacement.target;
    if (!replacement.exists || target.dir < 0) return -1;
    return system_calls().openat(target.dir, target.name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0);
}

bool replace_keep_old_in_series(FileReplacement& replacement, const char* series) {
    PinnedPath later;
    FileError& error = replacement.backup_error;
    if (!replacement.exists) return false;
    char directory[PATH_MAX], beside[PATH_MAX];
    const PinnedPath& backup = replacement.keep_at;
    bool pinned = backup.dir >= 0 && directory_of(series, directory, sizeof directory) &&
                  directory_of(replacement.keep_as, beside, sizeof beside) && std::strcmp(directory, beside) == 0;
    if (!pinned && !pin_path(series, later, error, LastLink::Keep))
        return backup_failed(replacement, error.code, error.reason);
    int dir = pinned ? backup.dir : later.dir;
    char chosen[NAME_MAX + 1], path[PATH_MAX];
    const PinnedPath& target = replacement.target;
    if (!keep_under_free_name(target.dir, target.name, dir, name_of(series), chosen, error))
        return backup_failed(replacement, error.code, error.reason);
    const char* slash = std::strrchr(series, '/');
    if (slash) std::snprintf(path, sizeof path, "%.*s/%s", static_cast<int>(slash - series), series, chosen);
    else std::snprintf(path, sizeof path, "%s", chosen);
    backup_kept(replacement, path);
    return true;
}

void abandon_replace(FileReplacement& replacement) {
    if (replacement.in_place) undo_in_place(replacement);
    temp_discard(replacement.temp);
}

bool finish_replace(FileReplacement& replacement, const char* backup_name) {
    if (replacement.in_place) return finish_in_place(replacement);
    if (!temp_sync(replacement.temp, replacement.error)) {
        temp_discard(replacement.temp);
        return false;
    }
    // The backup is a service: when it cannot be made, the save goes on.
    if (backup_name && replacement.exists) keep_backup(replacement, backup_name);
    const PinnedPath& target = replacement.target;
    if (!temp_rename_over(replacement.temp, target.name, replacement.error)) return false;
    // The new file is in place. Nothing below can undo that, so nothing
    // below makes the write fail.
    remove_stale_temp_files(target.dir, target.name);
    return true;
}
