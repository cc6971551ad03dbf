#include "song/song_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "files/file_replace.h"
#include "files/new_file.h"
#include "files/resolve_path.h"
#include "files/temp_file.h"
#include "files/write_all.h"
#include "screen/machine_profile.h"
#include "song/song_store.h"
#include "song/unsaved_edits.h"

namespace {

// "に保存しました。" (saved) after "  NAME  ", then one space: for
// ZIMBELA.TXT "  ZIMBELA.TXT  に保存しました。 ", 32 bytes of Shift-JIS.
constexpr char SAVED_TEXT[] = "\x82\xc9\x95\xdb\x91\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42";
// "を読み込めませんでした。" (could not be read) in the same frame.
constexpr char NOT_READ_TEXT[] =
    "\x82\xf0\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81\x42";
// "   保存出来ませんでした。  " (saving failed), 27 bytes of Shift-JIS.
constexpr char SAVE_FAILED_MESSAGE[] =
    "   "
    "\x95\xdb\x91\xb6\x8f\x6f\x97\x88\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81\x42"
    "  ";
static_assert(sizeof SAVED_TEXT - 1 == 16 && sizeof SAVE_FAILED_MESSAGE - 1 == 27);

constexpr int16_t MESSAGE_ROW = 12;
constexpr uint16_t MESSAGE_MS = 1000;

// "  NAME  TEXT " with the song's shown name.
char message[SHOWN_NAME_COLUMNS + sizeof NOT_READ_TEXT + 8];

const char* named_message(const char* text) {
    std::snprintf(message, sizeof message, "  %s  %s ", song_shown_name(), text);
    return message;
}

void show_message(const char* text) {
    print_at(0, MESSAGE_ROW, "%s", text);
    pause_ms(MESSAGE_MS);
}

// White space as the C locale has it; CR among it, so that files with DOS
// line ends read like ours. Fixed here so that a locale the terminal host
// sets cannot change what a song file means.
bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// DOS editors end a text file with Ctrl-Z (0x1A), and DOS text mode stops
// reading there; so do we, so that such a file still loads. The mark is put
// back, so every later read ends there too.
constexpr int DOS_END_OF_FILE = 0x1A;

int read_char(std::FILE* file) {
    int c = std::getc(file);
    if (c != DOS_END_OF_FILE) return c;
    std::ungetc(c, file);
    return EOF;
}

// Text editors elsewhere begin a UTF-8 file with a byte-order mark; at the
// start of the file it counts as white space.
void skip_byte_order_mark(std::FILE* file) {
    unsigned char mark[3];
    if (std::fread(mark, 1, 3, file) == 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF) return;
    std::clearerr(file);
    std::rewind(file);
}

// Reads one integer the way "%d" does: white space, an optional sign, then
// one or more decimal digits. Returns 1 with the value, 0 when the text there
// is not an integer, EOF when the input ends before one starts. A number
// that leaves the 16-bit range is bad at once, also 0: the rest of its
// digits are not read, however many follow.
int read_integer(std::FILE* file, int32_t& value) {
    int c;
    do c = read_char(file);
    while (is_space(c));
    if (c == EOF) return EOF;
    bool negative = c == '-';
    if (c == '-' || c == '+') c = read_char(file);
    if (!is_digit(c)) return 0;
    int32_t magnitude = 0;
    for (; is_digit(c); c = read_char(file)) {
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > -int32_t{INT16_MIN}) return 0;
    }
    if (c != EOF) std::ungetc(c, file);
    value = negative ? -magnitude : magnitude;
    return 1;
}

// Reads a pitch and a length as "%d %d" does: the number of integers read,
// or EOF when the input ends before the first.
int read_pair(std::FILE* file, int32_t& pitch, int32_t& length) {
    int got = read_integer(file, pitch);
    if (got != 1) return got;
    return read_integer(file, length) == 1 ? 2 : 1;
}

bool fits16(int32_t value) { return value >= INT16_MIN && value <= INT16_MAX; }

// Reads the notes (into note_table when `store`) and returns how many make
// the song: 0 for a bad file, when usable is false too. Reading stops after
// MAX_NOTES notes.
int16_t read_notes(std::FILE* file, bool store, bool& usable) {
    usable = false;
    skip_byte_order_mark(file);
    int16_t n = 0;
    while (n < MAX_NOTES) {
        int32_t pitch, length;
        int got = read_pair(file, pitch, length);
        if (got == EOF) break;
        if (got != 2) return 0;
        if (!fits16(pitch) || !fits16(length)) return 0;
        if ((pitch >= 1 && pitch < PITCH_LOWEST) || pitch > PITCH_HIGHEST || length < 0) return 0;
        if (pitch == PITCH_END) break;
        if (store) note_table[n] = {static_cast<int16_t>(pitch), static_cast<int16_t>(length)};
        ++n;
    }
    // A file that could not be read to its end is as bad as a malformed one.
    if (std::ferror(file)) return 0;
    usable = true;
    return n;
}

// The song as text into a descriptor, in blocks: a leading space,
// " pitch length" per note, "\n " where a new measure begins, one line break
// at the end.
struct TextOut {
    int fd;
    char buffer[4096];
    std::size_t used;
    int error;  // errno of the first failed write, 0 while all went well
};

void flush(TextOut& out) {
    if (out.error == 0 && out.used > 0 && !write_all(out.fd, out.buffer, out.used)) out.error = errno ? errno : EIO;
    out.used = 0;
}

void put(TextOut& out, const char* text, std::size_t length) {
    if (out.used + length > sizeof out.buffer) flush(out);
    std::memcpy(out.buffer + out.used, text, length);
    out.used += length;
}

TextOut text_out;  // one song at a time; no heap, no stack of 4 kB

bool write_notes(int fd, FileError& error) {
    TextOut& out = text_out;
    out.fd = fd;
    out.used = 0;
    out.error = 0;
    put(out, " ", 1);
    int16_t previous = 1;
    for (int16_t i = 0; i < note_count; ++i) {
        int16_t measure = note_info[i].measure;
        if (measure != 0 && measure != previous) put(out, "\n ", 2);
        previous = measure;
        char pair[16];
        int length = std::snprintf(pair, sizeof pair, " %d %d", note_table[i].pitch, note_table[i].length);
        put(out, pair, static_cast<std::size_t>(length));
    }
    put(out, "\n", 1);
    flush(out);
    return out.error == 0 || fail(error, out.error);
}

// Opens the song file for reading when it is a regular file; nullptr for
// anything else, as for a missing file. A FIFO would wait for a writer and a
// device may act on being opened: neither is opened, and the open itself
// does not wait, in case one took the file's place meanwhile. Links are
// followed by the same rule as for writing.
std::FILE* open_song_file(const char* name, SongFileState& state) {
    char path[PATH_MAX];
    FileError error;
    struct stat st;
    state = SongFileState::Bad;
    if (!resolve_path(name, path, sizeof path, error)) return nullptr;
    if (stat(path, &st) != 0) {
        if (errno == ENOENT) state = SongFileState::Missing;
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) return nullptr;
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // On a regular file O_NONBLOCK changes nothing.
    std::FILE* file = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fdopen(fd, "r") : nullptr;
    if (!file) close(fd);
    return file;
}

}  // namespace

SongFileState song_file_state(const char* name) {
    SongFileState state;
    std::FILE* file = open_song_file(name, state);
    if (!file) return state;
    bool usable = false;
    read_notes(file, false, usable);
    std::fclose(file);
    return usable ? SongFileState::Good : SongFileState::Bad;
}

SongFileState read_song_file_state(const char* name) {
    int16_t n = 0;
    bool usable = false;
    SongFileState state;
    // POSIX has one mode for text and binary: lines end with LF.
    std::FILE* file = open_song_file(name, state);
    if (file) {
        n = read_notes(file, true, usable);
        std::fclose(file);
        state = usable ? SongFileState::Good : SongFileState::Bad;
    }
    note_count = n;
    note_table[n].pitch = PITCH_END;
    note_song_loaded();
    staff_offset = 0;
    cursor = 0;
    return state;
}

bool read_song_file(const char* name) { return read_song_file_state(name) == SongFileState::Good; }

bool write_song_file(const char* name, const char* backup_name, const char* bad_name, FileError& error) {
    FileReplacement replacement;
    if (!begin_replace(replacement, name)) {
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
    if (backup_name && bad_name && replacement.exists && song_file_state(replacement.target) == SongFileState::Bad) {
        char kept[PATH_MAX];
        FileError ignored;
        if (keep_under_free_name(replacement.target, bad_name, kept, sizeof kept, ignored)) backup = nullptr;
    }
    if (!finish_replace(replacement, backup)) {
        error = replacement.error;
        return false;
    }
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

void load_song() {
    if (read_song_file_state(song_file_name()) == SongFileState::Bad) show_message(named_message(NOT_READ_TEXT));
    clear_and_pause();
}

void save_song() {
    FileError error;
    bool saved = write_song_file(song_file_name(), backup_file_name(), bad_file_name(), error);
    if (saved) note_song_in_file();
    show_message(saved ? named_message(SAVED_TEXT) : SAVE_FAILED_MESSAGE);
    clear_and_pause();
}

void show_save_failed() {
    show_message(SAVE_FAILED_MESSAGE);
    clear_and_pause();
}
