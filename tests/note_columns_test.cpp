#include "screen/note_columns.h"

#include <gtest/gtest.h>

#include <string>

#include "screen/editor_frame.h"
#include "screen_reading.h"
#include "terminal/attr_colours.h"

namespace {

const std::string QUARTER = "\x82\x53";  // ４
const std::string EIGHTH = "\x82\x57";   // ８
const std::string WHOLE = "\x82\x50";    // １
const std::string HALF = "\x82\x51";     // ２

// Runs once as DOS/V and once as PC-98.
class NoteColumnsTest : public ::testing::TestWithParam<bool> {
protected:
    ProgramScreen machine{GetParam()};

    // The window with slot 0 on note first, as redraw_editor draws it.
    void draw_window(int first) {
        draw_staff(static_cast<int16_t>(first));
        draw_notes(static_cast<int16_t>(first));
    }
    static int slot_column(int k) { return 6 * k + 3; }
    static int16_t attr(int role) { return attr_table[role]; }
};

INSTANTIATE_TEST_SUITE_P(Machines, NoteColumnsTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Pc98" : "Dosv"; });

TEST_P(NoteColumnsTest, MiddleCAtTheCursor) {
    set_song({{60, 480}});
    redraw_editor(0);
    // Slot 5, columns 33-36.
    EXPECT_TRUE(text_at(34, 24, "60", attr(ATTR_CURSOR)));
    EXPECT_TRUE(text_at(34, 25, "480", attr(ATTR_CURSOR)));
    // Row 12, the ledger line: blanks at 33 and 36 in the cursor attribute,
    // the quarter label over 34-35 in the cursor label attribute.
    EXPECT_TRUE(text_at(33, 12, " ", attr(ATTR_CURSOR)));
    EXPECT_TRUE(text_at(34, 12, QUARTER, attr(ATTR_CURSOR_LABEL)));
    EXPECT_TRUE(text_at(36, 12, " ", attr(ATTR_CURSOR)));
    EXPECT_TRUE(screen_pair_at(34, 12));
    // The ledger line goes on either side.
    EXPECT_TRUE(screen_pair_at(31, 12));
    EXPECT_TRUE(screen_pair_at(37, 12));
    EXPECT_EQ(screen_text(12, 37, 38), screen_text(12, 1, 2));
    if (GetParam()) {
        EXPECT_EQ(screen_cell(34, 12).attr, 0x0204);  // red, reversed
    } else {
        EXPECT_EQ(screen_cell(34, 12).attr, 0x00CF);  // white on light red
    }
}

TEST_P(NoteColumnsTest, EFlatInSlotTwo) {
    set_song({{63, 720}});
    draw_window(-2);
    // Row 10, the bottom line of the upper staff.
    EXPECT_TRUE(text_at(15, 10, "b", attr(ATTR_NOTE)));
    EXPECT_TRUE(text_at(16, 10, QUARTER, attr(ATTR_NOTE_LABEL)));
    EXPECT_TRUE(text_at(18, 10, ".", attr(ATTR_NOTE)));
    EXPECT_TRUE(text_at(16, 24, "63", attr(ATTR_NOTE)));
    EXPECT_TRUE(text_at(16, 25, "720", attr(ATTR_NOTE)));
    // The staff line goes on whole on either side of the slot.
    EXPECT_EQ(screen_text(10, 13, 14), std::string(rule_heavy, 2));
    EXPECT_EQ(screen_text(10, 19, 20), std::string(rule_heavy, 2));
}

TEST_P(NoteColumnsTest, RestInSlotSeven) {
    set_song({{0, 240}});
    draw_window(-7);
    EXPECT_TRUE(text_at(45, 11, " \x8B\x78 ", attr(ATTR_NOTE)));  // " 休 "
    EXPECT_TRUE(text_at(45, 12, " \x95\x84 ", attr(ATTR_NOTE)));  // " 符 "
    EXPECT_TRUE(text_at(46, 13, EIGHTH + " ", attr(ATTR_NOTE)));
    EXPECT_TRUE(text_at(46, 24, "0", attr(ATTR_NOTE)));
    EXPECT_TRUE(text_at(46, 25, "240", attr(ATTR_NOTE)));
}

TEST_P(NoteColumnsTest, RepeatMarkInSlotThree) {
    set_song({{60, 480}, {-2, 4}});
    ASSERT_EQ(note_table[1].length, 1);  // renumbering bounds the span
    note_table[1].length = 4;            // as in the example: the numbers show what the table holds
    draw_window(-2);
    EXPECT_TRUE(text_at(21, 11, " \x8C\x4A ", attr(ATTR_NOTE)));  // " 繰 "
    EXPECT_TRUE(text_at(21, 12, " \x95\xD4 ", attr(ATTR_NOTE)));  // " 返 "
    EXPECT_TRUE(text_at(22, 13, "2", attr(ATTR_NOTE)));
    EXPECT_TRUE(text_at(22, 24, "-2", attr(ATTR_NOTE)));
    EXPECT_TRUE(text_at(22, 25, "4", attr(ATTR_NOTE)));
}

TEST_P(NoteColumnsTest, RestAndRepeatAtTheCursorTakeTheCursorAttribute) {
    set_song({{0, 1440}, {-3, 1}});
    redraw_editor(0);
    EXPECT_TRUE(text_at(33, 11, " \x8B\x78 ", attr(ATTR_CURSOR)));
    EXPECT_TRUE(text_at(34, 13, HALF + ".", attr(ATTR_CURSOR)));
    redraw_editor(1);
    EXPECT_TRUE(text_at(33, 12, " \x95\xD4 ", attr(ATTR_CURSOR)));
    EXPECT_TRUE(text_at(34, 13, "3", attr(ATTR_CURSOR)));
    EXPECT_TRUE(text_at(34, 24, "-3", attr(ATTR_CURSOR)));
}

// The cursor's column shows in the terminal on every machine and at every
// colour depth, also where it holds no label (a rest, a repeat mark): its
// cells look unlike those of the same texts in the other columns.
TEST_P(NoteColumnsTest, TheCursorShowsOnARestAndARepeatMark) {
    set_song({{0, 480}, {-2, 2}, {0, 480}, {-3, 2}});
    for (int at : {2, 3}) {  // the cursor on a rest, then on a repeat mark
        redraw_editor(static_cast<int16_t>(at));
        for (ColourDepth depth : {ColourDepth::Mono, ColourDepth::Ansi8, ColourDepth::Ansi16, ColourDepth::Direct}) {
            auto style = [&](int column, int row) { return cell_style(screen_cell(column, row).attr, GetParam(), depth); };
            // The same text two slots before the cursor's.
            for (int row = 11; row <= 13; ++row)
                EXPECT_NE(style(slot_column(5) + 1, row), style(slot_column(3) + 1, row))
                    << "row " << row << " at " << at << " depth " << int(depth);
            EXPECT_NE(style(slot_column(5) + 1, 24), style(slot_column(3) + 1, 24)) << "at " << at;
        }
    }
}

TEST_P(NoteColumnsTest, PitchesOnTheStaffLines) {
    // At offset 0 the upper staff is a treble staff, the lower a bass staff.
    struct Case {
        int16_t pitch;
        int row;
        char accidental;
    };
    for (Case c : {Case{77, 2, ' '}, {74, 4, ' '}, {71, 6, ' '}, {67, 8, ' '}, {64, 10, ' '}, {60, 12, ' '},
                   {57, 14, ' '}, {53, 16, ' '}, {50, 18, ' '}, {47, 20, ' '}, {43, 22, ' '},
                   // Sharps and flats take the line or space of the note they are written on.
                   {61, 11, 'b'}, {63, 10, 'b'}, {66, 9, '#'}, {68, 8, '#'}, {70, 7, '#'}, {72, 5, ' '}}) {
        set_song({{c.pitch, 480}});
        redraw_editor(0);
        EXPECT_TRUE(text_at(33, c.row, std::string(1, c.accidental), attr(ATTR_CURSOR))) << c.pitch;
        EXPECT_TRUE(text_at(34, c.row, QUARTER, attr(ATTR_CURSOR_LABEL))) << c.pitch;
        EXPECT_TRUE(text_at(34, 24, std::to_string(c.pitch), attr(ATTR_CURSOR))) << c.pitch;
    }
}

TEST_P(NoteColumnsTest, NotesMoveWithTheStaves) {
    struct Case {
        int16_t offset, pitch;
        int row;
    };
    // A3 tops the lower staff, which is on row 2 at offset 12; pitch 21 then
    // stands on row 23, pitch 120 on row 1 at offset -24.
    for (Case c : {Case{12, 57, 2}, {12, 21, 23}, {-24, 120, 1}, {-8, 57, 22}, {2, 60, 10}}) {
        set_song({{c.pitch, 240}});
        staff_offset = c.offset;
        redraw_editor(0);
        EXPECT_TRUE(text_at(34, c.row, EIGHTH, attr(ATTR_CURSOR_LABEL))) << c.offset << " " << c.pitch;
    }
}

TEST_P(NoteColumnsTest, PitchesAtTheEdgesOfTheStaffArea) {
    // 80 (G sharp 5) on row 1 and 41 (F2) on row 23 are drawn; 81 and 40
    // would fall on rows 0 and 24 and show only their numbers.
    std::string staff_rows[24];
    draw_window(-1);  // the empty song: the staff alone
    for (int r = 1; r <= 23; ++r) staff_rows[r] = screen_text(r, 1, 70);
    set_song({{80, 480}, {81, 480}, {41, 480}, {40, 480}});
    draw_window(-1);  // slots 1 to 4
    EXPECT_TRUE(text_at(slot_column(1), 1, "#", attr(ATTR_NOTE)));
    EXPECT_TRUE(text_at(slot_column(1) + 1, 1, QUARTER, attr(ATTR_NOTE_LABEL)));
    EXPECT_TRUE(text_at(slot_column(3), 23, " ", attr(ATTR_NOTE)));
    EXPECT_TRUE(text_at(slot_column(3) + 1, 23, QUARTER, attr(ATTR_NOTE_LABEL)));
    for (int k : {2, 4})
        for (int r = 1; r <= 23; ++r)
            EXPECT_EQ(screen_text(r, slot_column(k), slot_column(k) + 3), staff_rows[r].substr(slot_column(k) - 1, 4))
                << "slot " << k << " row " << r;
    EXPECT_TRUE(text_at(slot_column(2) + 1, 24, "81", attr(ATTR_NOTE)));
    EXPECT_TRUE(text_at(slot_column(4) + 1, 24, "40", attr(ATTR_NOTE)));
    // Row 24 holds numbers only.
    EXPECT_EQ(screen_text(24, slot_column(4) + 3, 70), std::string(70 - slot_column(4) - 2, ' '));
}

TEST_P(NoteColumnsTest, LabelAndDotForEveryLengthClass) {
    struct Case {
        int16_t length;
        std::string label;
        char dot;
    };
    for (Case c : {Case{1920, WHOLE, ' '}, {1440, HALF, '.'}, {960, HALF, ' '}, {720, QUARTER, '.'},
                   {480, QUARTER, ' '}, {360, EIGHTH, '.'}, {240, EIGHTH, ' '}, {180, "16", '.'}, {120, "16", ' '},
                   {90, "32", '.'}, {60, "32", ' '}, {45, "64", '.'}, {30, "64", ' '},
                   // Not a standard length: two blanks in the label attribute, no dot.
                   {500, "  ", ' '}, {0, "  ", ' '}, {2000, "  ", ' '}}) {
        set_song({{67, c.length}, {0, c.length}});
        draw_window(-3);  // the note in slot 3, the rest in slot 4
        EXPECT_TRUE(text_at(slot_column(3) + 1, 8, c.label, attr(ATTR_NOTE_LABEL))) << c.length;
        EXPECT_TRUE(text_at(slot_column(3) + 3, 8, std::string(1, c.dot), attr(ATTR_NOTE))) << c.length;
        EXPECT_TRUE(text_at(slot_column(4) + 1, 13, c.label + c.dot, attr(ATTR_NOTE))) << c.length;
        EXPECT_TRUE(text_at(slot_column(3) + 1, 25, std::to_string(c.length), attr(ATTR_NOTE))) << c.length;
    }
}

TEST_P(NoteColumnsTest, SlotsOutsideTheSongStayEmpty) {
    set_song({{60, 480}, {62, 480}, {64, 480}});
    for (int position : {0, 3}) {
        redraw_editor(static_cast<int16_t>(position));
        for (int k = 0; k < NOTE_SLOTS; ++k) {
            int n = position - 5 + k;
            bool empty = n < 0 || n >= note_count;
            std::string numbers = screen_text(24, slot_column(k), slot_column(k) + 5);
            if (empty)
                EXPECT_EQ(numbers, "      ") << "position " << position << " slot " << k;
            else
                EXPECT_EQ(numbers.substr(1, 2), std::to_string(note_table[n].pitch)) << position << " " << k;
        }
    }
    // At the end position the cursor slot is empty: the end mark is not drawn.
    EXPECT_EQ(screen_text(25, 33, 38), "      ");
}

TEST_P(NoteColumnsTest, NeighbouringRestsStandSixColumnsApart) {
    set_song({{0, 480}, {0, 480}});
    draw_window(-2);
    for (int k : {2, 3}) {
        EXPECT_TRUE(text_at(slot_column(k), 11, " \x8B\x78 ", attr(ATTR_NOTE))) << k;
        EXPECT_TRUE(text_at(slot_column(k), 12, " \x95\x84 ", attr(ATTR_NOTE))) << k;
        EXPECT_TRUE(text_at(slot_column(k) + 1, 13, QUARTER + " ", attr(ATTR_NOTE))) << k;
    }
    EXPECT_TRUE(no_cut_characters());
}

TEST_P(NoteColumnsTest, EndsInTheNormalAttribute) {
    set_song({{60, 480}});
    draw_notes(-5);  // the note in the cursor slot, label attribute last
    EXPECT_EQ(text_screen.attr, static_cast<uint16_t>(attr(ATTR_NORMAL)));
    con_set_attr(attr(ATTR_PANEL));
    draw_notes(100);  // no slot holds a note
    EXPECT_EQ(text_screen.attr, static_cast<uint16_t>(attr(ATTR_NORMAL)));
}

TEST_P(NoteColumnsTest, LongestNumbersStayInsideTheirSlot) {
    // Rows 24 and 25 take up to six characters from 6k + 4, ending before
    // the next slot's numbers.
    set_song({{0, 32767}, {-32768, 1}, {0, 32767}});
    draw_window(-3);
    EXPECT_TRUE(text_at(slot_column(3) + 1, 25, "32767", attr(ATTR_NOTE)));
    EXPECT_TRUE(text_at(slot_column(4) + 1, 24, "-32768", attr(ATTR_NOTE)));
    EXPECT_TRUE(text_at(slot_column(5) + 1, 24, "0", attr(ATTR_CURSOR)));
    EXPECT_TRUE(text_at(slot_column(5) + 1, 25, "32767", attr(ATTR_CURSOR)));
}

}  // namespace
