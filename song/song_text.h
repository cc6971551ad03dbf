// The text of a song file: signed decimal pairs of pitch and length, read
// as "%d %d" reads them (any white space, CR among it; a UTF-8 byte-order
// mark at the start and a DOS end-of-file mark, Ctrl-Z, understood), and
// written one line per measure. Plain text in and out on spans of notes:
// no files, no song store, no screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "song/song_store.h"

// What a song's text gave: `count` notes (0 for text that is no song), and
// whether it is a song at all.
struct SongTextResult {
    int16_t count = 0;
    bool good = false;
};

// Reading a song's text a block at a time, into a table of notes.
struct SongTextReader {
    std::span<Note> notes;  // where the notes go; reading ends when it is full
    int16_t count = 0;
    enum class Phase : uint8_t { Mark, Space, Sign, Digits, Good, Bad } phase = Phase::Mark;
    uint8_t mark_matched = 0;  // bytes of the byte-order mark seen at the start
    bool negative = false;
    bool have_pitch = false;
    int32_t magnitude = 0;
    int32_t pitch = 0;
};

// Starts reading into `notes`.
void song_text_begin(SongTextReader& reader, std::span<Note> notes);
// Reads the next bytes of the text; false once the song is complete (the
// table full, an end mark, a Ctrl-Z) or the text is known to be no song:
// nothing after that is read.
bool song_text_feed(SongTextReader& reader, std::span<const char> bytes);
// The text ended: what it gave.
SongTextResult song_text_end(SongTextReader& reader);

// The whole text at once.
SongTextResult parse_song_text(std::span<const char> text, std::span<Note> notes);

// The most bytes a song of MAX_NOTES notes takes as text: per note a line
// break and space, " pitch length" at their widest; the leading space and
// the final line break.
constexpr std::size_t SONG_TEXT_MAX_BYTES = 2 + MAX_NOTES * (2 + sizeof " -32768 -32768" - 1);

// Writes the notes as the song file holds them into `out` (at least
// SONG_TEXT_MAX_BYTES for any song): one space, then " pitch length" per
// note, "\n " before a note whose measure (in `info`, parallel to `notes`)
// is not 0 and differs from the one before (the first note's "before" is
// measure 1), and one line break at the end. Returns the bytes written; 0
// when `out` is too small.
std::size_t format_song_text(std::span<const Note> notes, std::span<const NoteInfo> info, std::span<char> out);
