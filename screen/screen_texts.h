// The texts of the screens, one table per language: the title, the help
// panel, the rest and repeat marks of the note columns and the song file's
// messages. Both tables put their texts in the same cells: every help line is
// 10 bytes, every mark 4, and the screens' code draws either table alike.
// All texts are Shift-JIS bytes.
#pragma once

#include <array>
#include <cstdint>

constexpr int HELP_LINE_BYTES = 10;
constexpr int HELP_LINE_COUNT = 25;
constexpr int TITLE_ADVICE_LINES = 5;

// Exactly 10 bytes and a NUL (a help line), or 4 and a NUL (a mark's text):
// a literal of any other length does not convert to these types.
using HelpText = std::array<char, HELP_LINE_BYTES + 1>;
using MarkText = std::array<char, 5>;

struct ScreenTexts {
    // The help panel of DOS/V, one line per row; lines 3, 19 and 24 blank,
    // lines 20-23 with their last four columns blank for the status values.
    HelpText help_lines[HELP_LINE_COUNT];
    // The PC-98's own lines 0, 16 and 17 (its glyphs for the arrow keys).
    HelpText help_0_pc98, help_16_pc98, help_17_pc98;
    const char* title_line;  // row 9, centred
    const char* title_notice_silent;  // row 10: no sound output
    const char* title_notice_sound;   // row 10: how to hear the song
    const char* title_advice[TITLE_ADVICE_LINES];  // rows 14, 16, 18, 20, 23
    MarkText rest_texts[2];    // rows 11 and 12 over a rest
    MarkText repeat_texts[2];  // rows 11 and 12 over a repeat mark
    // The song file's messages on row 12: "  NAME  " and then saved or
    // not_read and one space; save_failed stands alone.
    const char* saved;
    const char* not_read;
    const char* save_failed;
    // Row 13 under "saved" when the old file is not simply the backup: no
    // backup could be made (the reason follows), or the old song is kept
    // elsewhere (where follows).
    const char* no_backup;
    const char* old_kept_in;
};

extern const ScreenTexts texts_japanese;
extern const ScreenTexts texts_english;

// The table in use: Japanese until select_screen_texts chooses.
extern const ScreenTexts* screen_texts;

// Takes the table of the language the machine shows (con_language).
void select_screen_texts();
