/*
 * Paints the editor: help texts on the right, live numbers over their blanks, and staves with bar
 * lines on the left. redraw_editor refreshes the numbers, staves and notes but not the help texts.
 * draw_help_panel therefore has to run before it, or the texts' blanks would wipe the numbers.
 */
#include "screen/editor_frame.h"

#include <initializer_list>

#include "console/console.h"
#include "screen/machine_profile.h"
#include "screen/note_columns.h"
#include "song/song_store.h"

namespace {

constexpr int16_t LAST_STAFF_ROW = 23;  // rows 24 and 25 hold the numbers
constexpr int16_t UPPER_STAFF_TOP = 2;
constexpr int16_t LOWER_STAFF_TOP = 14;

// Slots can lie before the first note or past the last, hence both bounds before note_info is
// read.
bool bar_after(int n) {
    return n >= 0 && n < note_count - 1 && note_info[n].measure != note_info[n + 1].measure;
}

}  // namespace

void draw_help_panel() {
    con_set_attr(attr_table[ATTR_PANEL]);
    for (int16_t i = 0; i < 25; ++i) print_at(71, static_cast<int16_t>(i + 1), "%s", help_lines[i]);
    con_set_attr(attr_table[ATTR_NORMAL]);
}

void draw_staff(int16_t first) {
    for (int16_t y = 1; y <= 25; ++y) {
        con_goto(1, y);
        bool needs_rule = true;
        if (y % 2 == 1 || y == 24) {
            con_printf("%70s", "");
            needs_rule = false;
        }
        for (int16_t top : {UPPER_STAFF_TOP, LOWER_STAFF_TOP}) {
            // With staff_offset 0 the upper staff covers rows 2 to 10; an offset of 2 lifts it to
            // 0 to 8, losing its top line.
            const int r = y - top + staff_offset;
            if (y > LAST_STAFF_ROW || r < 0 || r > 8) continue;
            con_set_attr(attr_table[ATTR_STAFF]);
            if (needs_rule) con_printf("%s", rule_heavy);
            for (int16_t k = 0; k < NOTE_SLOTS; ++k)
                if (bar_after(first + k))
                    print_at(static_cast<int16_t>(SLOT_WIDTH * k + 7), y, "%s", staff_glyphs[r]);
            con_set_attr(attr_table[ATTR_NORMAL]);
            needs_rule = false;
        }
        if (needs_rule) con_printf("%s", rule_light);
    }
}

void redraw_editor(int16_t position) {
    con_set_attr(attr_table[ATTR_PANEL]);
    print_at(77, 21, "%04d", measure_length);
    // At note_count no note stands under the cursor, so end_measure supplies the number.
    print_at(77, 22, "%04d", position < note_count ? note_info[position].measure : end_measure);
    print_at(77, 23, "%04d", note_count);
    print_at(77, 24, "%04d", position + 1);
    con_set_attr(attr_table[ATTR_NORMAL]);
    draw_staff(static_cast<int16_t>(position - 5));
    draw_notes(static_cast<int16_t>(position - 5));
}
