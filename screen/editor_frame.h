// The editor screen: help panel, status panel, staves, ledger and bar lines.
#pragma once

#include <cstdint>

// The 25 help lines down columns 71-80.
void draw_help_panel();
// Columns 1-70 of every row: blanks, staff and ledger lines, and the bar
// lines between slots whose notes lie in different measures. first is the
// note index of slot 0.
void draw_staff(int16_t first);
// The status panel, the staff and the note columns around a note index
// (0 .. note_count), which stands in the middle slot.
void redraw_editor(int16_t position);
