#include "song/song_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <span>

#include "files/file_replace.h"
#include "files/new_file.h"
#include "files/open_for_reading.h"
#include "files/temp_file.h"
#include "files/write_all.h"
#include "song/song_store.h"
#include "song/song_text.h"
#include "song/unsaved_edits.h"

namespace {

// One song at a time: the notes read, the text written, a block of the file.
Note read_notes[MAX_NOTES];
char song_text[SONG_TEXT_MAX_BYTES];
char block[4096];

// Opens the song file for reading (files/open_for_reading.h): -1 for
// anything but a regular file, with the reason and what it makes the file.
int open_song_file(const char* name, SongFileState& state, FileError& error) {
    OpenedFile opened;
    if (open_for_reading(name, opened)) return opened.fd;
    error = opened.error;
    switch (opened.refusal) {
        case ReadRefusal::Missing: state = SongFileState::Missing; break;
        case ReadRefusal::ReadError: state = SongFileState::Unreadable; break;
        default: state = SongFileState::Bad; break;
    }
    return -1;
}

// Reads the text of the open file into read_notes, a block at a time and
// no further than the song goes. False with the reason when the file could
// not be read to where the song ends.
bool read_text(int fd, SongTextResult& text, FileError& error) {
    SongTextReader reader;
    song_text_begin(reader, read_notes);
    for (;;) {
        ssize_t got = read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(error, errno);
        if (got == 0 || !song_text_feed(reader, std::span<const char>(block, static_cast<std::size_t>(got)))) break;
    }
    text = song_text_end(reader);
    return true;
}

// What the file is, with its notes in read_notes.
SongFileState read_file(const char* name, SongTextResult& text, FileError& error) {
    text = {};
    error = FileError{};
    SongFileState state = SongFileState::Unreadable;  // set by open_song_file where it fails
    int fd = open_song_file(name, state, error);
    if (fd < 0) return state;
    bool read_whole = read_text(fd, text, error);
    close(fd);
    if (!read_whole) return SongFileState::Unreadable;
    return text.good ? SongFileState::Good : SongFileState::Bad;
}

// Whether the file being replaced is no song, read where the writer found
// it (its pinned directory), not looked up again by its name.
bool old_file_is_bad(const FileReplacement& replacement) {
    int fd = replace_open_old(replacement);
    if (fd < 0) return false;
    SongTextResult text;
    FileError ignored;
    bool read_whole = read_text(fd, text, ignored);
    close(fd);
    return read_whole && !text.good;
}

bool write_notes(int fd, FileError& error) {
    std::size_t size = format_song_text(std::span<const Note>(note_table, static_cast<std::size_t>(note_count)),
                                        std::span<const NoteInfo>(note_info, static_cast<std::size_t>(note_count)),
                                        song_text);
    if (size == 0) return fail(error, EINVAL);
    return write_all(fd, song_text, size) || fail(error, errno ? errno : EIO);
}

}  // namespace

SongFileState song_file_state(const char* name) {
    SongTextResult text;
    FileError error;
    return read_file(name, text, error);
}

SongFileState read_song_file_state(const char* name, FileError& error) {
    SongTextResult text;
    SongFileState state = read_file(name, text, error);
    if (state != SongFileState::Unreadable)
        song_store_assign(std::span<const Note>(read_notes, static_cast<std::size_t>(text.count)), measure_length);
    return state;
}

SongFileState read_song_file_state(const char* name) {
    FileError error;
    return read_song_file_state(name, error);
}

bool read_song_file(const char* name) { return read_song_file_state(name) == SongFileState::Good; }

namespace {

// What became of the old file, where the message must say more than "saved".
void tell_old_file(const FileReplacement& replacement, const char* backup_name, OldFileKept& kept) {
    kept.in_place = replacement.in_place && replacement.backup == BackupResult::Kept;
    std::snprintf(kept.path, sizeof kept.path, "%s", kept.in_place ? replacement.backup_path : "");
    kept.no_backup = backup_name && replacement.exists && replacement.backup == BackupResult::Failed;
    kept.error = kept.no_backup ? replacement.backup_error : FileError{};
}

}  // namespace

bool write_song_file(const char* name, const char* backup_name, const char* bad_name, FileError& error,
                     OldFileKept* kept) {
    FileReplacement replacement;
    if (!begin_replace(replacement, name, backup_name)) {
        error = replacement.error;
        return false;
    }
    if (!write_notes(replacement.temp.fd, error)) {
        abandon_replace(replacement);
        return false;
    }
    // A file that is no song is kept whole under a name of its own, which no
    // later save takes; the backup is left to the last song replaced. Where
    // it cannot be kept so, it is the backup.
    const char* backup = backup_name;
    if (backup_name && bad_name && replacement.exists && old_file_is_bad(replacement)) {
        if (replace_keep_old_in_series(replacement, bad_name)) backup = nullptr;
    }
    if (!finish_replace(replacement, backup)) {
        error = replacement.error;
        return false;
    }
    if (kept) tell_old_file(replacement, backup_name, *kept);
    return true;
}

bool write_song_file(const char* name, const char* backup_name) {
    FileError error;
    char bad[PATH_MAX];
    bool has_bad_name = backup_name && companion_name(name, "BAD", bad, sizeof bad);
    return write_song_file(name, backup_name, has_bad_name ? bad : nullptr, error);
}

bool write_song_new_file(const char* path, unsigned mode, char* chosen, std::size_t size, FileError& error) {
    TempFile temp;
    if (!temp_create(temp, path, mode, error)) return false;
    if (!write_notes(temp.fd, error) || !temp_sync(temp, error)) {
        temp_discard(temp);
        return false;
    }
    return temp_link_free_name(temp, path, chosen, size, error);
}

SongFileState load_song_file(FileError& error) {
    SongFileState state = read_song_file_state(song_file_name(), error);
    if (state != SongFileState::Unreadable) mark_song_as_in_file();
    return state;
}

bool save_song_file(FileError& error, OldFileKept& kept) {
    if (!write_song_file(song_file_name(), backup_file_name(), bad_file_name(), error, &kept)) return false;
    mark_song_as_in_file();
    return true;
}
