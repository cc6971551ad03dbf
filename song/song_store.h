// The one song being edited: the note table with its derived information,
// the cursor, the measure length and the staff scroll.
#pragma once

#include <cstdint>
#include <span>

struct Note {
    int16_t pitch;   // 21..120 a note, 0 a rest, -1 the end mark, <= -2 a repeat mark
    int16_t length;  // ms for a note or rest; the span for a repeat mark
};

struct NoteInfo {
    int16_t measure;       // 1-based measure the note begins in; 0 for a repeat mark
    int16_t length_class;  // 1..13 into length_steps, or LENGTH_CLASS_OTHER
};

constexpr int16_t MAX_NOTES = 6000;
constexpr int16_t PITCH_LOWEST = 21;
constexpr int16_t PITCH_HIGHEST = 120;
constexpr int16_t PITCH_REST = 0;
constexpr int16_t PITCH_END = -1;
constexpr int16_t LENGTH_CLASS_OTHER = 14;
constexpr int16_t DEFAULT_MEASURE_LENGTH = 1920;

// The standard lengths in ms: whole note down to sixty-fourth, dotted values
// between; index 0 and 14 are where lengthening a whole note and shortening a
// sixty-fourth end up.
constexpr int16_t length_steps[15] = {1920, 1920, 1440, 960, 720, 480, 360, 240, 180, 120, 90, 60, 45, 30, 0};

extern Note note_table[MAX_NOTES + 1];
extern NoteInfo note_info[MAX_NOTES + 1];
extern int16_t note_count;
extern int16_t cursor;
extern int16_t measure_length;
extern int16_t staff_offset;
// The measure in which a note appended at the end would begin, as of the
// last renumbering (the status panel shows it at the end position).
extern int16_t end_measure;

// Fills the store with `notes` (at most MAX_NOTES are taken), closed by
// the end mark, at the measure length `measure`: the one way a whole song is
// put in place (a load, an import, a test's song). The cursor and the staff
// scroll go to 0; note_info waits for the next renumbering.
void song_store_assign(std::span<const Note> notes, int16_t measure);

// The notes' generation: it goes up with every change of the notes (an edit
// command, a deletion, song_store_assign, reset_song_store). Renumbering's
// repair of repeat marks is no change. The same generation means the same
// song, as far as anyone edited it.
uint32_t song_generation();
// Called by every edit command that changes the notes.
void song_edited();

// Adds delta to value, clamps it to lo..hi (hi wins when hi < lo), stores it
// and returns the change made.
int16_t clamp_step(int16_t& value, int16_t lo, int16_t hi, int16_t delta);

// Removes the note at index; nothing at the end position.
void delete_note(int16_t index);

// Recomputes note_info, bounds repeat spans and removes unplayable marks.
void renumber_song();

// The store as at start-up: all zero but measure_length, with the empty song
// (the end mark at index 0); the generation moves on.
void reset_song_store();
