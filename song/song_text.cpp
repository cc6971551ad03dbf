#include "song/song_text.h"

#include <cstdio>
#include <cstring>

#include "base/ascii.h"

namespace {

using Phase = SongTextReader::Phase;

// Text editors elsewhere begin a UTF-8 file with this; at the very start it
// counts as white space.
constexpr unsigned char BYTE_ORDER_MARK[3] = {0xEF, 0xBB, 0xBF};
// DOS editors end a text file with Ctrl-Z, and DOS text mode stops reading
// there; so do we, so that such a file still loads.
constexpr int DOS_END_OF_FILE = 0x1A;
constexpr int END = -1;  // the end of the text

// White space as the C locale has it, fixed here so that a locale the
// terminal host sets cannot change what a song file means.
bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(int c) { return c != END && ::is_digit(static_cast<char>(c)); }
bool fits16(int32_t value) { return value >= INT16_MIN && value <= INT16_MAX; }

void finish(SongTextReader& reader, bool good) {
    reader.phase = good ? Phase::Good : Phase::Bad;
    if (!good) reader.count = 0;
}

// One integer is complete: a pitch, or the length that completes a pair.
void take_integer(SongTextReader& reader) {
    int32_t value = reader.negative ? -reader.magnitude : reader.magnitude;
    reader.phase = Phase::Space;
    if (!reader.have_pitch) {
        reader.pitch = value;
        reader.have_pitch = true;
        return;
    }
    reader.have_pitch = false;
    int32_t pitch = reader.pitch;
    if (!fits16(pitch) || !fits16(value)) return finish(reader, false);
    if ((pitch >= 1 && pitch < PITCH_LOWEST) || pitch > PITCH_HIGHEST || value < 0) return finish(reader, false);
    if (pitch == PITCH_END) return finish(reader, true);
    reader.notes[static_cast<std::size_t>(reader.count)] = {static_cast<int16_t>(pitch), static_cast<int16_t>(value)};
    ++reader.count;
    if (static_cast<std::size_t>(reader.count) == reader.notes.size()) finish(reader, true);
}

// One byte (or END) of the text after the byte-order mark, as "%d %d"
// reads it: white space, an optional sign, one or more decimal digits. A
// number that leaves the 16-bit range is bad at once: the rest of its
// digits are not read, however many follow.
void step(SongTextReader& reader, int c) {
    if (c == DOS_END_OF_FILE) c = END;
    if (reader.phase == Phase::Digits) {
        if (is_digit(c)) {
            reader.magnitude = reader.magnitude * 10 + (c - '0');
            if (reader.magnitude > -int32_t{INT16_MIN}) finish(reader, false);
            return;
        }
        take_integer(reader);
        if (reader.phase != Phase::Space) return;
    }
    if (reader.phase == Phase::Sign) {
        if (!is_digit(c)) return finish(reader, false);
        reader.phase = Phase::Digits;
        reader.magnitude = c - '0';
        return;
    }
    if (is_space(c)) return;
    // Text that ends between the two numbers of a pair is no song.
    if (c == END) return finish(reader, !reader.have_pitch);
    reader.negative = c == '-';
    reader.magnitude = 0;
    if (c == '-' || c == '+') reader.phase = Phase::Sign;
    else if (is_digit(c)) reader.phase = Phase::Digits, reader.magnitude = c - '0';
    else finish(reader, false);
}

bool done(const SongTextReader& reader) { return reader.phase == Phase::Good || reader.phase == Phase::Bad; }

// The byte-order mark is looked for in the first bytes; where they are not
// the mark, they are read as text after all.
void step_at_start(SongTextReader& reader, int c) {
    if (c != END && reader.mark_matched < sizeof BYTE_ORDER_MARK &&
        static_cast<unsigned char>(c) == BYTE_ORDER_MARK[reader.mark_matched]) {
        if (++reader.mark_matched == sizeof BYTE_ORDER_MARK) reader.phase = Phase::Space;
        return;
    }
    reader.phase = Phase::Space;
    for (uint8_t i = 0; i < reader.mark_matched && !done(reader); ++i) step(reader, BYTE_ORDER_MARK[i]);
    if (!done(reader)) step(reader, c);
}

void put(char*& at, const char* end, const char* text, std::size_t length, bool& fits) {
    if (static_cast<std::size_t>(end - at) < length) {
        fits = false;
        return;
    }
    std::memcpy(at, text, length);
    at += length;
}

}  // namespace

void song_text_begin(SongTextReader& reader, std::span<Note> notes) {
    reader = SongTextReader{};
    reader.notes = notes;
    if (notes.empty()) finish(reader, true);
}

bool song_text_feed(SongTextReader& reader, std::span<const char> bytes) {
    for (char byte : bytes) {
        if (done(reader)) break;
        int c = static_cast<unsigned char>(byte);
        if (reader.phase == Phase::Mark) step_at_start(reader, c);
        else step(reader, c);
    }
    return !done(reader);
}

SongTextResult song_text_end(SongTextReader& reader) {
    if (reader.phase == Phase::Mark) step_at_start(reader, END);
    if (!done(reader)) step(reader, END);
    return {reader.count, reader.phase == Phase::Good};
}

SongTextResult parse_song_text(std::span<const char> text, std::span<Note> notes) {
    SongTextReader reader;
    song_text_begin(reader, notes);
    song_text_feed(reader, text);
    return song_text_end(reader);
}

std::size_t format_song_text(std::span<const Note> notes, std::span<const NoteInfo> info, std::span<char> out) {
    char* at = out.data();
    const char* end = out.data() + out.size();
    bool fits = info.size() >= notes.size();
    put(at, end, " ", 1, fits);
    int16_t previous = 1;
    for (std::size_t i = 0; i < notes.size() && fits; ++i) {
        int16_t measure = info[i].measure;
        if (measure != 0 && measure != previous) put(at, end, "\n ", 2, fits);
        previous = measure;
        char pair[16];
        int length = std::snprintf(pair, sizeof pair, " %d %d", notes[i].pitch, notes[i].length);
        put(at, end, pair, static_cast<std::size_t>(length), fits);
    }
    put(at, end, "\n", 1, fits);
    return fits ? static_cast<std::size_t>(at - out.data()) : 0;
}
