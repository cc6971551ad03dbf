#include "song/recovery_file.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "files/path_parts.h"
#include "files/state_directory.h"
#include "song/song_file.h"
#include "song/song_store.h"
#include "song/song_text.h"
#include "song/unsaved_edits.h"

namespace {

constexpr const char* PROGRAM = "zimbela";
constexpr unsigned PRIVATE_MODE = 0600;
constexpr unsigned NEW_FILE_MODE = 0666;  // less the umask, as for any new file

// The recovery files of this run that 7 wrote, as shown; the first ones
// only, the rest counted.
constexpr int LISTED = 8;
char kept_on_load[LISTED][PATH_MAX];
int kept_on_load_count = 0;
char kept_at_exit[PATH_MAX];
char failure[PATH_MAX + 128];
// A line with one path, a line with two (the failure and the song's name),
// and where nothing could be written, the song itself: room for all of
// them, so that the song is never cut.
constexpr std::size_t LINE_BYTES = PATH_MAX + 128;
char message[(LISTED + 1) * LINE_BYTES + 2 * LINE_BYTES + PATH_MAX + SONG_TEXT_MAX_BYTES];
char song_text[SONG_TEXT_MAX_BYTES];

// `path` as the message shows it: absolute, with control characters as '?'
// so that a strange name cannot act on the terminal.
void shown_path(const char* path, char* out, std::size_t size) {
    char directory[PATH_MAX], real[PATH_MAX];
    // Only the directory is resolved, so the file's own name stays as chosen. If that fails or the
    // joined path does not fit, the path is shown as given.
    if (directory_of(path, directory, sizeof directory) && realpath(directory, real)) {
        bool root = std::strcmp(real, "/") == 0;
        if (std::snprintf(out, size, "%s%s%s", real, root ? "" : "/", name_of(path)) >= static_cast<int>(size))
            std::snprintf(out, size, "%s", path);
    } else if (std::snprintf(out, size, "%s", path) < 0) {
        out[0] = '\0';
    }
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and non-ASCII
    // names would turn into '?'.
    for (char* c = out; *c; ++c)
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) *c = '?';
}

// The song's own permission bits where it has a file: a copy of a private
// song stays private.
unsigned mode_beside_the_song() {
    struct stat st;
    // The owner can read and write the copy even when the song is read-only: 0440 becomes 0640.
    if (stat(song_file_name(), &st) == 0 && S_ISREG(st.st_mode)) return (st.st_mode & 0777) | PRIVATE_MODE;
    return NEW_FILE_MODE;
}

bool write_into(const char* path, unsigned mode, char* chosen, FileError& error) {
    return write_song_new_file(path, mode, chosen, PATH_MAX, error);
}

// Beside the song, else in the state directory, else in a new private
// directory in /tmp.
bool write_recovery_file(char* chosen, FileError& first_error) {
    // Only this attempt fills first_error, so the reason reported belongs to the path
    // keep_unsaved_song names with it.
    if (write_into(recovery_file_name(), mode_beside_the_song(), chosen, first_error)) return true;
    char path[PATH_MAX];
    FileError error;
    char directory[PATH_MAX];
    if (state_directory(PROGRAM, directory, sizeof directory) &&
        std::snprintf(path, sizeof path, "%s/%s", directory, name_of(recovery_file_name())) < PATH_MAX &&
        write_into(path, PRIVATE_MODE, chosen, error))
        return true;
    if (std::snprintf(directory, sizeof directory, "%s/%s-XXXXXX", temp_directory(), PROGRAM) < PATH_MAX &&
        mkdtemp(directory)) {
        if (std::snprintf(path, sizeof path, "%s/%s", directory, name_of(recovery_file_name())) < PATH_MAX &&
            write_into(path, PRIVATE_MODE, chosen, error))
            return true;
        // Reached only when no file was written there, so the directory just made does not stay
        // behind empty.
        rmdir(directory);
    }
    return false;
}

// Appends a line to the message, with the line break before it.
void add_line(char*& at, char* end, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Keeps at no further than end - 1, leaving room for the final NUL. With 10 bytes left, a line of
// 25 is cut to 9 and at moves by 9, although vsnprintf returns 25.
void add_line(char*& at, char* end, const char* format, ...) {
    if (at != message && at < end - 1) *at++ = '\n';
    if (at >= end - 1) return;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(at, static_cast<std::size_t>(end - at), format, args);
    va_end(args);
    if (n > 0) at += n < end - at ? n : end - at - 1;
}

// Where no file at all could be written, the song itself follows its line,
// as the song file holds it, to be copied from the terminal or found where
// standard error was sent (2>FILE).
void add_song(char*& at, char* end, const char* song) {
    std::size_t size = format_song_text(std::span<const Note>(note_table, static_cast<std::size_t>(note_count)),
                                        std::span<const NoteInfo>(note_info, static_cast<std::size_t>(note_count)),
                                        std::span<char>(song_text, sizeof song_text));
    int lines = 0;
    for (std::size_t i = 0; i < size; ++i) lines += song_text[i] == '\n';
    add_line(at, end,
             "zimbela: no recovery file could be written: %s; the unsaved song follows, %d line%s as %s holds "
             "it: keep %s in a file of that name to load it",
             failure, lines, lines == 1 ? "" : "s", song, lines == 1 ? "it" : "them");
    // The host ends the message with its own line break.
    if (size == 0 || at >= end - 1 || static_cast<std::size_t>(end - at - 1) < size) return;
    *at++ = '\n';
    std::memcpy(at, song_text, size - 1);
    at += size - 1;
}

}  // namespace

void forget_recovery_files() {
    kept_on_load_count = 0;
    kept_at_exit[0] = '\0';
    failure[0] = '\0';
    mark_song_as_in_file();
}

// Has to run before a load replaces the song in memory. It does not mark the edits as saved, so a
// second call would write another file.
Recovery keep_unsaved_song(KeptFor why) {
    if (!song_has_unsaved_edits()) return Recovery::NotNeeded;
    char chosen[PATH_MAX];
    FileError error;
    if (!write_recovery_file(chosen, error)) {
        char where[PATH_MAX];
        shown_path(recovery_file_name(), where, sizeof where);
        if (std::snprintf(failure, sizeof failure, "%s (%s)", where, file_error_text(error)) < 0) failure[0] = '\0';
        return Recovery::Failed;
    }
    char shown[PATH_MAX];
    shown_path(chosen, shown, sizeof shown);
    if (why == KeptFor::Exit) {
        std::memcpy(kept_at_exit, shown, sizeof kept_at_exit);
    } else {
        // The count runs on past the array: after ten kept songs, eight paths are stored and the
        // message adds "2 more".
        if (kept_on_load_count < LISTED) std::memcpy(kept_on_load[kept_on_load_count], shown, PATH_MAX);
        ++kept_on_load_count;
    }
    return Recovery::Written;
}

const char* recovery_message(Recovery at_exit) {
    char* at = message;
    char* end = message + sizeof message;
    char song[PATH_MAX];
    std::memcpy(song, song_file_name(), sizeof song);
    for (char* c = song; *c; ++c)
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) *c = '?';
    for (int i = 0; i < kept_on_load_count && i < LISTED; ++i)
        add_line(at, end, "zimbela: the song that 7 replaced is kept in %s (rename it to %s to load it)",
                 kept_on_load[i], song);
    if (kept_on_load_count > LISTED)
        add_line(at, end, "zimbela: and %d more songs that 7 replaced, beside %s", kept_on_load_count - LISTED,
                 kept_on_load[LISTED - 1]);
    if (at_exit == Recovery::Written)
        add_line(at, end, "zimbela: unsaved edits kept in %s (rename it to %s to load it)", kept_at_exit, song);
    else if (at_exit == Recovery::Failed)
        add_song(at, end, song);
    *at = '\0';
    return at == message ? nullptr : message;
}
