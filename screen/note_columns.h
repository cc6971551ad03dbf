// The eleven note slots of the editor screen: pitch and length numbers under
// the staff, notes on the staff row of their pitch, rests and repeat marks
// between the staves.
#pragma once

#include <cstdint>

// The note window: slot k shows note first + k; the drawn position stands in
// the middle slot. Slot k covers columns 6k + 3 .. 6k + 8, the last two of
// them for the bar line after it.
constexpr int16_t NOTE_SLOTS = 11;
constexpr int16_t CURSOR_SLOT = 5;
constexpr int16_t SLOT_WIDTH = 6;

// By pitch class (pitch mod 12): the diatonic step it is written on (0 C to
// 6 B) and the accidental written before it.
extern const int16_t pitch_class_steps[12];
extern const char accidental_chars[13];  // " b b  # # # "
// By length class / 2: a two-column label (whole, half, quarter, eighth in
// full-width digits, then 16, 32, 64, and blanks for any other length).
extern const char* const length_labels[8];

// Fills the eleven slots with notes first .. first + 10; indices outside the
// song leave their slot empty. Leaves ATTR_NORMAL set.
void draw_notes(int16_t first);
