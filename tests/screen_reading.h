// What the screen tests share: the console as the program sets it up, a song
// put in place, and reading cells of the emulated text screen.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "console/console.h"
#include "tests/scripted_host.h"
#include "console/text_screen.h"
#include "screen/machine_profile.h"
#include "song/song_store.h"
#include "tests/screen_text.h"
#include "tests/song_setup.h"

// The machine after start-up steps 1-4: settings off, the profile chosen,
// ATTR_NORMAL in force, an empty song.
struct ProgramScreen {
    ScriptedHost host;

    explicit ProgramScreen(bool pc98, int16_t language = LANGUAGE_JAPANESE) : host(pc98) {
        host.screen_language = language;
        con_wrap_scroll = 0;
        con_clear_start_attr = 0;
        con_dbcs_repair = 0;
        reset_machine_profile();
        select_machine_profile();
        con_set_attr(attr_table[ATTR_NORMAL]);
        reset_song_store();
    }
    ~ProgramScreen() { reset_machine_profile(); }
};

// Puts notes in place with the end mark after them and renumbers.
inline void set_song(std::initializer_list<Note> notes) {
    put_notes(notes);
    renumber_song();
}

// Whether text stands at (column, row): its bytes, and every cell of it in
// the attribute attr.
inline ::testing::AssertionResult text_at(int column, int row, const std::string& text, int16_t attr) {
    std::string shown = screen_text(row, column, column + static_cast<int>(text.size()) - 1);
    if (shown != text)
        return ::testing::AssertionFailure() << "row " << row << " column " << column << " shows \"" << shown
                                             << "\", not \"" << text << "\"";
    for (int c = column; c < column + static_cast<int>(text.size()); ++c)
        if (screen_cell(c, row).attr != static_cast<uint16_t>(attr))
            return ::testing::AssertionFailure() << "row " << row << " column " << c << " has attribute 0x" << std::hex
                                                 << screen_cell(c, row).attr << ", not 0x" << attr;
    return ::testing::AssertionSuccess();
}

inline std::string repeated(const char* text, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += text;
    return s;
}

// Every double-width character whole: a lead cell always followed by its
// trail, a trail cell always after a lead.
inline ::testing::AssertionResult no_cut_characters() {
    for (int r = 1; r <= SCREEN_ROWS; ++r)
        for (int c = 1; c <= SCREEN_COLUMNS; ++c) {
            const Cell& cell = screen_cell(c, r);
            if (cell.kind == CELL_LEAD && !screen_pair_at(c, r))
                return ::testing::AssertionFailure() << "lead without trail at column " << c << " row " << r;
            if (cell.kind == CELL_TRAIL && (c == 1 || !screen_pair_at(c - 1, r)))
                return ::testing::AssertionFailure() << "trail without lead at column " << c << " row " << r;
        }
    return ::testing::AssertionSuccess();
}
