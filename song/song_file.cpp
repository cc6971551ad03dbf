#include "song/song_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "console/console.h"
#include "screen/machine_profile.h"
#include "song/file_replace.h"
#include "song/song_store.h"
#include "song/unsaved_edits.h"

namespace {

// "  ZIMBELA.TXT  に保存しました。 " (saved), 32 bytes of Shift-JIS.
constexpr char SAVED_MESSAGE[] =
    "  ZIMBELA.TXT  "
    "\x82\xc9\x95\xdb\x91\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42"
    " ";
// "   保存出来ませんでした。  " (saving failed), 27 bytes of Shift-JIS.
constexpr char SAVE_FAILED_MESSAGE[] =
    "   "
    "\x95\xdb\x91\xb6\x8f\x6f\x97\x88\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81\x42"
    "  ";
static_assert(sizeof SAVED_MESSAGE - 1 == 32 && sizeof SAVE_FAILED_MESSAGE - 1 == 27);

constexpr int16_t MESSAGE_ROW = 12;
constexpr uint16_t MESSAGE_MS = 1000;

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

// Reads the notes into note_table and returns how many make the song: 0 for
// a bad file, when usable is false too. Reading stops after MAX_NOTES notes.
int16_t read_notes(std::FILE* file, bool& usable) {
    usable = false;
    int16_t n = 0;
    while (n < MAX_NOTES) {
        int32_t pitch, length;
        int got = read_pair(file, pitch, length);
        if (got == EOF) break;
        if (got != 2) return 0;
        if (!fits16(pitch) || !fits16(length)) return 0;
        if ((pitch >= 1 && pitch < PITCH_LOWEST) || pitch > PITCH_HIGHEST || length < 0) return 0;
        if (pitch == PITCH_END) break;
        note_table[n] = {static_cast<int16_t>(pitch), static_cast<int16_t>(length)};
        ++n;
    }
    // A file that could not be read to its end is as bad as a malformed one.
    if (std::ferror(file)) return 0;
    usable = true;
    return n;
}

// Writes the song as text: a leading space, " pitch length" per note, "\n "
// where a new measure begins, one line break at the end. False as soon as
// any write fails.
bool write_notes(std::FILE* file) {
    if (std::fputc(' ', file) == EOF) return false;
    int16_t previous = 1;
    for (int16_t i = 0; i < note_count; ++i) {
        int16_t measure = note_info[i].measure;
        if (measure != 0 && measure != previous && std::fputs("\n ", file) < 0) return false;
        previous = measure;
        if (std::fprintf(file, " %d %d", note_table[i].pitch, note_table[i].length) < 0) return false;
    }
    return std::fputc('\n', file) == '\n';
}

// Opens the song file for reading when it is a regular file; nullptr for
// anything else, as for a missing file. A FIFO would wait for a writer and a
// device may act on being opened: neither is opened, and the open itself
// does not wait, in case one took the file's place meanwhile.
std::FILE* open_song_file(const char* name) {
    struct stat st;
    if (stat(name, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // On a regular file O_NONBLOCK changes nothing.
    std::FILE* file = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fdopen(fd, "r") : nullptr;
    if (!file) close(fd);
    return file;
}

}  // namespace

bool write_song_file(const char* name, const char* backup_name) {
    FileReplacement replacement;
    if (!begin_replace(replacement, name)) return false;
    if (!write_notes(replacement.file)) {
        abandon_replace(replacement);
        return false;
    }
    return finish_replace(replacement, backup_name);
}

bool read_song_file(const char* name) {
    int16_t n = 0;
    bool usable = false;
    // POSIX has one mode for text and binary: lines end with LF.
    std::FILE* file = open_song_file(name);
    if (file) {
        n = read_notes(file, usable);
        std::fclose(file);
    }
    note_count = n;
    note_table[n].pitch = PITCH_END;
    note_song_loaded();
    staff_offset = 0;
    cursor = 0;
    return usable;
}

void load_song() {
    read_song_file(SONG_FILE_NAME);
    clear_and_pause();
}

void save_song() {
    bool saved = write_song_file(SONG_FILE_NAME, BACKUP_FILE_NAME);
    if (saved) note_song_in_file();
    print_at(0, MESSAGE_ROW, "%s", saved ? SAVED_MESSAGE : SAVE_FAILED_MESSAGE);
    pause_ms(MESSAGE_MS);
    clear_and_pause();
}
