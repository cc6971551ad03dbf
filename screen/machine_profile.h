// Which machine the program runs on, the profile of attributes, glyphs and
// help texts chosen for it, and the two text helpers every screen uses.
#pragma once

#include <cstdint>

#include "screen/screen_texts.h"

enum MachineKind : int16_t { MACHINE_DOSV = 1, MACHINE_PC98 = 2 };

// Attribute roles: indices into attr_table.
enum AttrRole : int {
    ATTR_NORMAL = 0,
    ATTR_STAFF,
    ATTR_BANNER_EMPTY,
    ATTR_BANNER_FILLED,
    ATTR_PANEL,
    ATTR_NOTE,
    ATTR_NOTE_LABEL,
    ATTR_CURSOR,
    ATTR_CURSOR_LABEL,
};

extern int16_t cached_machine_kind;  // -1 until probed

extern const int16_t attr_table_dosv[9];
extern const int16_t attr_table_pc98[9];
extern const int16_t* attr_table;

// Bar-line glyphs by staff row, 0 (top line) to 8 (bottom line): one
// double-width character each.
extern const char* const staff_glyphs_dosv[9];
extern const char* const staff_glyphs_pc98[9];
extern const char* const* staff_glyphs;

// A staff line and a ledger line: 35 double-width characters, 70 columns.
constexpr int RULE_BYTES = 70;
extern char (&rule_heavy)[RULE_BYTES + 1];
extern char (&rule_light)[RULE_BYTES + 1];
// One per row of the help panel (column 71 on); entries 3, 19 and 24 are one
// shared blank string.
// In the language of screen_texts.
extern char* const help_lines[25];  // each 10 bytes and a NUL

MachineKind detect_machine();
// Also takes the texts of the machine's language (select_screen_texts).
void select_machine_profile();

// The state at program start: not probed yet, the DOS/V profile and the
// Japanese texts.
// The program never needs it (the profile is chosen once); tests that switch
// machines within one process do.
void reset_machine_profile();

// Formats text and writes it at (column, row); column 0 centres it on the row
// by its byte count. Returns the number of bytes formatted.
int16_t print_at(int16_t column, int16_t row, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Clears the screen, then waits 200 ms.
void clear_and_pause();
