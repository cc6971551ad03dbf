#include "screen/note_columns.h"

#include "console/console.h"
#include "screen/machine_profile.h"
#include "screen/screen_texts.h"
#include "song/song_store.h"

const int16_t pitch_class_steps[12] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6};
const char accidental_chars[13] = " b b  # # # ";
const char* const length_labels[8] = {
    "\x82\x50",  // １ whole
    "\x82\x51",  // ２ half
    "\x82\x53",  // ４ quarter
    "\x82\x57",  // ８ eighth
    "16", "32", "64",
    "  ",  // not a standard length
};

namespace {

// The row of the staff area on which a pitch is written: middle C on row 12,
// each octave seven rows up, moved with the staves by the scroll.
int16_t pitch_row(int16_t pitch) {
    return static_cast<int16_t>(47 - 7 * (pitch / 12) - pitch_class_steps[pitch % 12] - staff_offset);
}

// Renumbering gives every note and rest a class of 1..14; anything else is
// read as "not a standard length" rather than past the label table.
int16_t label_class(int16_t length_class) {
    return length_class >= 1 && length_class <= LENGTH_CLASS_OTHER ? length_class : LENGTH_CLASS_OTHER;
}

void draw_slot(int16_t k, int16_t n) {
    const int16_t column = static_cast<int16_t>(SLOT_WIDTH * k + 3);
    const bool at_cursor = k == CURSOR_SLOT;
    const int16_t p = note_table[n].pitch;
    const int16_t c = label_class(note_info[n].length_class);
    const char* label = length_labels[c / 2];
    const char dot = c % 2 == 0 && c != LENGTH_CLASS_OTHER ? '.' : ' ';

    con_set_attr(attr_table[at_cursor ? ATTR_CURSOR : ATTR_NOTE]);
    print_at(static_cast<int16_t>(column + 1), 24, "%d", p);
    print_at(static_cast<int16_t>(column + 1), 25, "%d", note_table[n].length);

    if (p > 0) {
        const int16_t row = pitch_row(p);
        if (row < 1 || row > 23) return;
        // Four single-byte cells first, replacing whole rule characters; the
        // label then goes over the middle two.
        print_at(column, row, "%c  %c", accidental_chars[p % 12], dot);
        con_set_attr(attr_table[at_cursor ? ATTR_CURSOR_LABEL : ATTR_NOTE_LABEL]);
        print_at(static_cast<int16_t>(column + 1), row, "%s", label);
    } else if (p < 0) {
        print_at(column, 11, "%s", screen_texts->repeat_texts[0].data());
        print_at(column, 12, "%s", screen_texts->repeat_texts[1].data());
        print_at(static_cast<int16_t>(column + 1), 13, "%d", -p);
    } else {
        print_at(column, 11, "%s", screen_texts->rest_texts[0].data());
        print_at(column, 12, "%s", screen_texts->rest_texts[1].data());
        print_at(static_cast<int16_t>(column + 1), 13, "%s%c", label, dot);
    }
}

}  // namespace

void draw_notes(int16_t first) {
    for (int16_t k = 0; k < NOTE_SLOTS; ++k) {
        const int n = first + k;
        if (n < 0 || n >= note_count) continue;
        draw_slot(k, static_cast<int16_t>(n));
    }
    con_set_attr(attr_table[ATTR_NORMAL]);
}
