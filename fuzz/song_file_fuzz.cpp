// libFuzzer target for the song file: whatever ZIMBELA.TXT holds, its text
// must read exactly as "%d %d" reads it with the 16-bit bounds (after a
// UTF-8 byte-order mark at the start), a block at a time as in one piece;
// the song it gives, renumbered and written, must read back to the same
// notes; and saving it over the file must keep the file it replaced whole:
// as the backup, or as ZIMBELA.BAD when it was no song file.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "song/song_file.h"
#include "song/song_store.h"
#include "song/song_text.h"
#include "tests/song_invariants.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail = "") {
    std::fprintf(stderr, "song file fuzz: %s %s\n", what, detail.c_str());
    std::abort();
}

void write_bytes(const char* name, const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(name, "wb");
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) fail("cannot write", name);
}

std::string read_bytes(const char* name) {
    std::string bytes;
    std::FILE* file = std::fopen(name, "rb");
    if (!file) return "(missing)";
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, got);
    std::fclose(file);
    return bytes;
}

using Notes = std::vector<std::pair<int16_t, int16_t>>;

Notes notes_of(std::span<const Note> notes) {
    Notes result;
    for (const Note& note : notes) result.emplace_back(note.pitch, note.length);
    return result;
}

Notes song() { return notes_of(std::span<const Note>(note_table, static_cast<size_t>(note_count))); }

// The song the text should give, read by the C library's "%ld %ld" (the
// syntax of "%d %d" without its overflow) and the rules of a good file; `bad`
// when the text is none. As in DOS text mode, the file ends at its first
// Ctrl-Z; a byte-order mark at its start is white space.
Notes expected_song(const uint8_t* data, size_t size, bool& bad) {
    Notes notes;
    bad = false;
    if (const void* mark = std::memchr(data, 0x1A, size)) size = static_cast<const uint8_t*>(mark) - data;
    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
        data += 3;
        size -= 3;
    }
    if (size == 0) return notes;
    std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (!file) fail("fmemopen");
    while (notes.size() < static_cast<size_t>(MAX_NOTES)) {
        long pitch, length;
        int got = std::fscanf(file, "%ld %ld", &pitch, &length);
        if (got == EOF) break;
        bad = got != 2 || pitch < INT16_MIN || pitch > INT16_MAX || length < INT16_MIN || length > INT16_MAX ||
              (pitch >= 1 && pitch <= 20) || pitch > 120 || length < 0;
        if (bad) {
            notes.clear();
            break;
        }
        if (pitch == -1) break;
        notes.emplace_back(static_cast<int16_t>(pitch), static_cast<int16_t>(length));
    }
    std::fclose(file);
    return notes;
}

std::string describe(const Notes& notes) {
    std::string text = std::to_string(notes.size()) + " notes:";
    for (size_t i = 0; i < notes.size() && i < 20; ++i)
        text += " " + std::to_string(notes[i].first) + "/" + std::to_string(notes[i].second);
    return text;
}

int directory_entries() {
    DIR* dir = opendir(".");
    int count = 0;
    while (dirent* entry = readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) ++count;
    closedir(dir);
    return count;
}

Note parsed[MAX_NOTES];
char text[SONG_TEXT_MAX_BYTES];

// The text read in pieces of `piece` bytes.
SongTextResult parse_in_pieces(std::span<const char> input, size_t piece) {
    SongTextReader reader;
    song_text_begin(reader, parsed);
    for (size_t at = 0; at < input.size(); at += piece)
        if (!song_text_feed(reader, input.subspan(at, std::min(piece, input.size() - at)))) break;
    return song_text_end(reader);
}

// The text as it reads: the notes and whether it is a song, whole and in
// pieces alike.
Notes checked_text(const uint8_t* data, size_t size, bool& bad) {
    std::span<const char> input(reinterpret_cast<const char*>(data), size);
    SongTextResult whole = parse_song_text(input, parsed);
    Notes got = notes_of(std::span<const Note>(parsed, static_cast<size_t>(whole.count)));
    Notes expected = expected_song(data, size, bad);
    if (whole.good == bad) fail(bad ? "a bad text read as a song" : "a song read as bad");
    if (got != expected) fail("read", describe(got) + " instead of " + describe(expected));
    for (size_t piece : {1, 2, 3, 7}) {
        SongTextResult part = parse_in_pieces(input, piece);
        if (part.good != whole.good || part.count != whole.count ||
            notes_of(std::span<const Note>(parsed, static_cast<size_t>(part.count))) != got)
            fail("read in pieces of", std::to_string(piece) + " bytes: not as read whole");
    }
    return got;
}

// The renumbered song written as text: laid out as the song file is, and
// read back to the same notes.
void check_written_text(const Notes& renumbered) {
    size_t size = format_song_text(std::span<const Note>(note_table, static_cast<size_t>(note_count)),
                                   std::span<const NoteInfo>(note_info, static_cast<size_t>(note_count)), text);
    std::string saved(text, size);
    if (saved.empty() || saved.front() != ' ' || saved.back() != '\n' || saved.find("\n\n") != std::string::npos ||
        (saved != " \n" && saved.find(" \n") != std::string::npos))
        fail("badly laid out text:", saved.substr(0, 200));
    SongTextResult back = parse_song_text(std::span<const char>(text, size), parsed);
    if (!back.good || notes_of(std::span<const Note>(parsed, static_cast<size_t>(back.count))) != renumbered)
        fail("written text reads back as", describe(notes_of(std::span<const Note>(parsed, static_cast<size_t>(back.count)))));
}

}  // namespace

// The song file lives in the current directory, so the run works in a
// directory of its own, in memory when there is /dev/shm (every input is
// saved with fsync). Give libFuzzer absolute paths for corpus and artifacts.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : tmp && *tmp ? tmp : "/tmp";
    std::string dir = base + "/zimbela-fuzz-XXXXXX";
    if (!mkdtemp(dir.data()) || chdir(dir.c_str()) != 0) fail("cannot make a directory under", base);
    static std::string made = dir;
    std::atexit([] {
        unlink(SONG_FILE_NAME);
        unlink(BACKUP_FILE_NAME);
        unlink(BAD_FILE_NAME);
        if (chdir("/") == 0) rmdir(made.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int16_t measure_lengths[] = {1920, 1, 480, 3840, 1000, 7};
    bool bad = false;
    const Notes expected = checked_text(data, size, bad);

    // The file read into the store: those notes, a valid store (all but the
    // repeat spans and note_info, which the renumbering makes).
    unlink(BACKUP_FILE_NAME);
    unlink(BAD_FILE_NAME);
    write_bytes(SONG_FILE_NAME, data, size);
    measure_length = measure_lengths[size % std::size(measure_lengths)];
    if (read_song_file(SONG_FILE_NAME) == bad) fail("the file's state is not the text's");
    std::string fault = writer_invariant_fault();
    if (!fault.empty()) fail("after loading:", fault);
    if (song() != expected) fail("loaded", describe(song()) + " instead of " + describe(expected));

    renumber_song();
    fault = song_invariant_fault();
    if (!fault.empty()) fail("after renumbering:", fault);
    const Notes renumbered = song();
    check_written_text(renumbered);

    // Saving: the file replaced, the input kept as the backup (or, when it
    // was no song file, under the name of a bad file), nothing else left
    // behind, and the same notes when read again.
    if (!write_song_file(SONG_FILE_NAME, BACKUP_FILE_NAME)) fail("the save failed");
    if (read_bytes(bad ? BAD_FILE_NAME : BACKUP_FILE_NAME) != std::string(reinterpret_cast<const char*>(data), size))
        fail(bad ? "the bad file is not kept whole" : "the backup is not the replaced file");
    if (directory_entries() != 2) fail("files left behind");
    if (!read_song_file(SONG_FILE_NAME) || song() != renumbered)
        fail("reloaded", describe(song()) + " instead of " + describe(renumbered));
    return 0;
}
