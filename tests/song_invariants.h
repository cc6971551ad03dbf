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
        const Note& note = note_table[i];
        std::string at = " at " + std::to_string(i);
        if (note.pitch == PITCH_END) return "end mark before note_count" + at;
        if ((note.pitch >= 1 && note.pitch < PITCH_LOWEST) || note.pitch > PITCH_HIGHEST)
            return "pitch " + std::to_string(note.pitch) + at;
        if (note.pitch >= 0 && note.length < 0) return "negative length " + std::to_string(note.length) + at;
    }
    return "";
}

// What renumbering makes: every repeat mark at i has a span of 1..i with no
// repeat mark among the notes it spans, and note_info holds the measure and
// length class of every note for the current measure_length.
inline std::string renumber_invariant_fault() {
    int16_t measure = 1;
    int32_t sum = 0;
    for (int i = 0; i < note_count; ++i) {
        const Note& note = note_table[i];
        std::string at = " at " + std::to_string(i);
        if (note.pitch < 0) {
            if (note.length < 1 || note.length > i) return "repeat span " + std::to_string(note.length) + at;
            for (int j = i - note.length; j < i; ++j)
                if (note_table[j].pitch < 0) return "repeat mark inside the span of the mark" + at;
            if (note_info[i].measure != 0) return "repeat mark with measure " + std::to_string(note_info[i].measure) + at;
            continue;
        }
        if (note_info[i].measure != measure)
            return "measure " + std::to_string(note_info[i].measure) + " instead of " + std::to_string(measure) + at;
        int16_t length_class = LENGTH_CLASS_OTHER;
        for (int16_t k = 13; k >= 1; --k)
            if (length_steps[k] == note.length) length_class = k;
        if (note_info[i].length_class != length_class)
            return "length class " + std::to_string(note_info[i].length_class) + " instead of " +
                   std::to_string(length_class) + at;
        // The running sum stops at 32767 for a note long enough to pass it.
        sum += note.length;
        if (sum > INT16_MAX) sum = INT16_MAX;
        if (sum >= measure_length) {
            sum %= measure_length;
            if (measure < INT16_MAX) ++measure;
        }
    }
    return "";
}

inline std::string song_invariant_fault() {
    std::string fault = writer_invariant_fault();
    return fault.empty() ? renumber_invariant_fault() : fault;
}
