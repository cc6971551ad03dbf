/*
 * Keeps the song as a flat array closed by an end mark at index note_count, with measures and
 * length classes derived from it in a parallel array. Assigning, deleting and resetting change the
 * notes and move the generation on. Assigning and deleting leave note_info and end_measure stale
 * until renumber_song walks the table again.
 */
#include "song/song_store.h"

#include "song/saturate16.h"

Note note_table[MAX_NOTES + 1];
NoteInfo note_info[MAX_NOTES + 1];
int16_t note_count;
int16_t cursor;
int16_t measure_length = DEFAULT_MEASURE_LENGTH;
int16_t staff_offset;
int16_t end_measure = 1;

namespace {

uint32_t generation = 0;

// Removes the note at index, as delete_note does, without counting it as an
// edit: renumbering removes unplayable repeat marks with it.
void remove_note(int16_t index) {
    if (index == note_count) return;
    --note_count;
    // The count has already dropped, so this bound also moves the end mark: removing index 1 of 3
    // notes copies entries 2 and 3 down.
    for (int i = index; i <= note_count; ++i) note_table[i] = note_table[i + 1];
}

}  // namespace

uint32_t song_generation() { return generation; }
void song_edited() { ++generation; }

void song_store_assign(std::span<const Note> notes, int16_t measure) {
    std::size_t count = notes.size() < std::size_t{MAX_NOTES} ? notes.size() : std::size_t{MAX_NOTES};
    for (std::size_t i = 0; i < count; ++i) note_table[i] = notes[i];
    note_count = static_cast<int16_t>(count);
    note_table[note_count] = {PITCH_END, 0};
    measure_length = measure;
    cursor = 0;
    staff_offset = 0;
    song_edited();
}

int16_t clamp_step(int16_t& value, int16_t lo, int16_t hi, int16_t delta) {
    int16_t old = value;
    int16_t v = saturate16(int32_t{value} + delta);
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    value = v;
    // The difference can exceed 16 bits, as from -32768 to 32767, so it saturates too.
    return saturate16(int32_t{v} - old);
}

void delete_note(int16_t index) {
    if (index == note_count) return;
    remove_note(index);
    song_edited();
}

namespace {

int16_t length_class_of(int16_t length) {
    for (int16_t k = 1; k <= 13; ++k)
        if (length_steps[k] == length) return k;
    return LENGTH_CLASS_OTHER;
}

}  // namespace

void renumber_song() {
    int16_t measure = 1;
    int16_t sum = 0;
    int16_t i = 0;
    while (i < note_count) {
        Note& note = note_table[i];
        if (note.pitch < 0) {
            note_info[i].measure = 0;
            int16_t span = note.length;
            clamp_step(span, 1, i, 0);
            // Stops the span short of an earlier repeat mark: at index 5 with span 4 and a mark at
            // index 2, j = 3 cuts it to 2.
            for (int16_t j = 1; j <= span; ++j)
                if (note_table[i - j].pitch < 0) span = static_cast<int16_t>(j - 1);
            if (span < 1) {
                remove_note(i);
            } else {
                note.length = span;
                ++i;
            }
            // After a removal the next entry sits at i, so i must not advance.
            continue;
        }
        note_info[i].measure = measure;
        // A single note long enough to carry the sum past 32767 saturates it
        // rather than wrapping into a negative running sum.
        sum = saturate16(int32_t{sum} + note.length);
        if (sum >= measure_length) {
            // However many measures a note fills, the number rises by one: 5000 at length 1920
            // leaves 1160. measure_length must not be 0 here.
            sum = static_cast<int16_t>(sum % measure_length);
            measure = saturate16(int32_t{measure} + 1);
        }
        note_info[i].length_class = length_class_of(note.length);
        ++i;
    }
    end_measure = measure;
}

void reset_song_store() {
    for (auto& note : note_table) note = {0, 0};
    for (auto& info : note_info) info = {0, 0};
    note_count = 0;
    cursor = 0;
    measure_length = DEFAULT_MEASURE_LENGTH;
    staff_offset = 0;
    end_measure = 1;
    note_table[0].pitch = PITCH_END;
    song_edited();
}
