// Checks of the song store's invariants for tests that drive it hard (the
// key storm, the song file fuzzer). Each returns an empty string when the
// store is sound, otherwise what is wrong.
#pragma once

#include <cstdint>
#include <string>

#include "song/song_store.h"

// What every writer of notes keeps: the end mark at note_count and nowhere
// before it, no pitch of 1..20 or above 120, no negative length of a note or
// rest, 0 <= cursor <= note_count <= MAX_NOTES.
inline std::string writer_invariant_fault() {
    if (note_count < 0 || note_count > MAX_NOTES) return "note_count " + std::to_string(note_count) + " out of range";
    if (cursor < 0 || cursor > note_count)
        return "cursor " + std::to_string(cursor) + " outside 0.." + std::to_string(note_count);
    if (note_table[note_count].pitch != PITCH_END) return "no end mark at note_count " + std::to_string(note_count);
    for (int i = 0; i < note_count; ++i) {
        int16_t pitch = note_table[i].pitch, length = note_table[i].length;
        bool bad_pitch = pitch == PITCH_END || (pitch >= 1 && pitch < PITCH_LOWEST) || pitch > PITCH_HIGHEST;
        if (bad_pitch || (pitch >= 0 && length < 0))
            return "note " + std::to_string(pitch) + "/" + std::to_string(length) + " at " + std::to_string(i);
    }
    return "";
}

// The length class of a length, from a table made once out of length_steps.
inline int16_t expected_length_class(int16_t length) {
    static const auto classes = [] {
        struct Table {
            int8_t of[1921];
        } table{};
        for (auto& c : table.of) c = LENGTH_CLASS_OTHER;
        for (int16_t k = 13; k >= 1; --k) table.of[length_steps[k]] = static_cast<int8_t>(k);
        return table;
    }();
    return length >= 0 && length <= 1920 ? classes.of[length] : LENGTH_CLASS_OTHER;
}

// What renumbering makes: every repeat mark at i has a span of 1..i with no
// repeat mark among the notes it spans, and note_info holds the measure and
// length class of every note for the current measure_length, and
// end_measure the measure a note appended at the end would begin in.
inline std::string renumber_invariant_fault() {
    int16_t measure = 1;
    int32_t sum = 0;
    int last_mark = -1;
    for (int i = 0; i < note_count; ++i) {
        const Note& note = note_table[i];
        const NoteInfo& info = note_info[i];
        if (note.pitch < 0) {
            // The span must stay after the previous mark.
            if (note.length < 1 || note.length > i || i - note.length <= last_mark || info.measure != 0)
                return "repeat mark " + std::to_string(note.pitch) + "/" + std::to_string(note.length) + " measure " +
                       std::to_string(info.measure) + " at " + std::to_string(i) + ", previous mark at " +
                       std::to_string(last_mark);
            last_mark = i;
            continue;
        }
        if (info.measure != measure || info.length_class != expected_length_class(note.length))
            return "note_info " + std::to_string(info.measure) + "/" + std::to_string(info.length_class) +
                   " instead of " + std::to_string(measure) + "/" + std::to_string(expected_length_class(note.length)) +
                   " at " + std::to_string(i);
        // The running sum stops at 32767 for a note long enough to pass it.
        sum += note.length;
        if (sum > INT16_MAX) sum = INT16_MAX;
        if (sum >= measure_length) {
            sum %= measure_length;
            if (measure < INT16_MAX) ++measure;
        }
    }
    if (end_measure != measure)
        return "end_measure " + std::to_string(end_measure) + " instead of " + std::to_string(measure);
    return "";
}

inline std::string song_invariant_fault() {
    std::string fault = writer_invariant_fault();
    return fault.empty() ? renumber_invariant_fault() : fault;
}
