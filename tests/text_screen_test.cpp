/*
 * Checks the emulated 80 by 25 text screen by writing through the console calls and reading the
 * cells back. Each test gets a fresh host, then moves the cursor, picks an attribute and prints;
 * the bytes land in cells that hold a byte, an attribute and a kind. Columns and rows count from
 * 1. Three switches change the outcome, so tests that depend on wrapping, clearing or the repair
 * of cut double-byte characters set the switch first.
 */
#include "console/text_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "tests/scripted_host.h"
#include "tests/screen_text.h"

namespace {

class TextScreenTest : public ::testing::Test {
protected:
    ScriptedHost host;  // attaching it resets the screen and the settings

    std::string row_text(int row, int from = 1, int to = SCREEN_COLUMNS) { return screen_text(row, from, to); }
};

TEST_F(TextScreenTest, StartsBlankInStartAttributeAtHome) {
    for (int r = 1; r <= SCREEN_ROWS; ++r)
        for (int c = 1; c <= SCREEN_COLUMNS; ++c) {
            ASSERT_EQ(screen_cell(c, r).byte, ' ');
            ASSERT_EQ(screen_cell(c, r).attr, START_ATTR);
        }
    EXPECT_EQ(text_screen.column, 1);
    EXPECT_EQ(text_screen.row, 1);
}

TEST_F(TextScreenTest, GotoOffScreenIsIgnored) {
    con_goto(10, 5);
    // Each value just past an edge is tried: columns 0 and 81, rows 0 and 26. A refused move
    // leaves both coordinates alone, even when only one is out of range.
    for (auto [c, r] : {std::pair{0, 5}, {81, 5}, {10, 0}, {10, 26}, {-3, -3}}) {
        con_goto(static_cast<int16_t>(c), static_cast<int16_t>(r));
        EXPECT_EQ(text_screen.column, 10);
        EXPECT_EQ(text_screen.row, 5);
    }
    con_putc('X');
    EXPECT_EQ(screen_cell(10, 5).byte, 'X');
}

TEST_F(TextScreenTest, PrintfWritesAtPositionInCurrentAttribute) {
    con_goto(5, 3);
    con_set_attr(0x1E);
    // The result counts the bytes written: "0042|ab" is 4 + 1 + 2 = 7, which takes the cursor from
    // column 5 to 12.
    EXPECT_EQ(con_printf("%04d|%s", 42, "ab"), 7);
    EXPECT_EQ(row_text(3, 5, 11), "0042|ab");
    EXPECT_EQ(screen_cell(5, 3).attr, 0x1E);
    EXPECT_EQ(screen_cell(12, 3).attr, START_ATTR);
    EXPECT_EQ(text_screen.column, 12);
}

TEST_F(TextScreenTest, LeadAndTrailJoinEvenOverTwoPutcCalls) {
    con_goto(3, 1);
    con_set_attr(0x11);
    con_putc(0x81);
    // Nothing is drawn until the trail byte arrives ...
    EXPECT_EQ(screen_cell(3, 1).byte, ' ');
    con_set_attr(0x22);
    con_putc(0xF4);
    // ... and the pair takes the attribute in force then.
    EXPECT_TRUE(screen_pair_at(3, 1));
    EXPECT_EQ(screen_cell(3, 1).byte, 0x81);
    EXPECT_EQ(screen_cell(4, 1).byte, 0xF4);
    EXPECT_EQ(screen_cell(3, 1).attr, 0x22);
    EXPECT_EQ(screen_cell(4, 1).attr, 0x22);
    EXPECT_EQ(text_screen.column, 5);
}

TEST_F(TextScreenTest, LeadByteRanges) {
    for (int b = 0; b < 256; ++b) {
        bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        EXPECT_EQ(is_sjis_lead(static_cast<uint8_t>(b)), lead) << b;
    }
    // A NEC ruled-line code is a pair like any other.
    con_goto(1, 2);
    con_printf("\x86\xA3");
    EXPECT_TRUE(screen_pair_at(1, 2));
}

// A pair needs two cells and column 80 offers one, so the whole pair moves to column 1: of the
// next row with con_wrap_scroll on, of the same row with it off.
TEST_F(TextScreenTest, LeadInColumn80WrapsFirst) {
    con_wrap_scroll = 1;
    con_goto(80, 4);
    con_printf("\x84\xAA");
    EXPECT_EQ(screen_cell(80, 4).byte, ' ');
    EXPECT_TRUE(screen_pair_at(1, 5));

    con_wrap_scroll = 0;
    con_goto(80, 7);
    con_printf("\x84\xAA");
    EXPECT_EQ(screen_cell(80, 7).byte, ' ');
    EXPECT_TRUE(screen_pair_at(1, 7));
    EXPECT_FALSE(screen_pair_at(1, 8));
}

TEST_F(TextScreenTest, WrapScrollOnGoesToNextRowAndScrollsAtBottom) {
    con_wrap_scroll = 1;
    con_goto(1, 1);
    con_printf("top");
    con_goto(79, 25);
    // The 'b' in column 80 wraps the cursor at once, without waiting for another character. Below
    // row 25 there is no row, so the text moves up to row 24.
    con_printf("ab");
    // Writing the bottom-right cell scrolled the screen by one row.
    EXPECT_EQ(row_text(24, 79, 80), "ab");
    EXPECT_EQ(row_text(25), std::string(80, ' '));
    EXPECT_EQ(text_screen.column, 1);
    EXPECT_EQ(text_screen.row, 25);
    EXPECT_NE(row_text(1, 1, 3), "top");

    con_goto(78, 10);
    con_printf("wxyz");
    EXPECT_EQ(row_text(10, 78, 80), "wxy");
    EXPECT_EQ(screen_cell(1, 11).byte, 'z');
}

TEST_F(TextScreenTest, WrapScrollOffStaysOnRowAndNeverScrolls) {
    con_wrap_scroll = 0;
    con_goto(1, 1);
    con_printf("top");
    con_goto(79, 25);
    con_printf("ab");
    EXPECT_EQ(row_text(25, 79, 80), "ab");
    EXPECT_EQ(row_text(1, 1, 3), "top");
    EXPECT_EQ(text_screen.column, 1);
    EXPECT_EQ(text_screen.row, 25);

    con_goto(78, 10);
    // The first three letters fill columns 78 to 80; 'z' then goes back to column 1 of row 10 and
    // overwrites what is there.
    con_printf("wxyz");
    EXPECT_EQ(row_text(10, 78, 80), "wxy");
    EXPECT_EQ(screen_cell(1, 10).byte, 'z');
    EXPECT_EQ(screen_cell(1, 11).byte, ' ');
}

TEST_F(TextScreenTest, ClearFillsWithStartOrCurrentAttribute) {
    con_set_attr(0xF0);
    con_goto(40, 12);
    con_printf("x");
    con_clear_start_attr = 1;
    con_clear();
    EXPECT_EQ(screen_cell(40, 12).byte, ' ');
    EXPECT_EQ(screen_cell(40, 12).attr, START_ATTR);
    EXPECT_EQ(text_screen.column, 1);
    EXPECT_EQ(text_screen.row, 1);

    con_clear_start_attr = 0;
    // Leaves the home position again, so that the checks below prove that this second clear moves
    // the cursor too.
    con_goto(40, 12);
    con_clear();
    EXPECT_EQ(screen_cell(1, 1).attr, 0xF0);
    EXPECT_EQ(screen_cell(80, 25).attr, 0xF0);
    EXPECT_EQ(text_screen.column, 1);
    EXPECT_EQ(text_screen.row, 1);
}

TEST_F(TextScreenTest, DbcsRepairBlanksTheOtherHalf) {
    con_dbcs_repair = 1;
    con_goto(10, 3);
    con_printf("\x84\xAA\x84\xAA");  // two pairs at 10-11 and 12-13
    con_goto(11, 3);
    con_putc('a');  // cuts the first pair's right half
    EXPECT_EQ(screen_cell(10, 3).byte, ' ');
    EXPECT_EQ(screen_cell(11, 3).byte, 'a');
    con_goto(12, 3);
    con_putc('b');  // cuts the second pair's left half
    EXPECT_EQ(screen_cell(13, 3).byte, ' ');
    EXPECT_EQ(screen_cell(13, 3).kind, CELL_SINGLE);
}

TEST_F(TextScreenTest, DbcsRepairOffWritesOnlyTheCellsWritten) {
    con_dbcs_repair = 0;
    con_goto(10, 3);
    con_printf("\x84\xAA\x84\xAA");
    con_goto(11, 3);
    con_putc('a');
    EXPECT_EQ(screen_cell(10, 3).byte, 0x84);
    EXPECT_EQ(screen_cell(11, 3).byte, 'a');
    // The lead byte at 10 is still there, but its neighbour is now a single character, so the two
    // no longer count as a pair.
    EXPECT_FALSE(screen_pair_at(10, 3));
    con_goto(12, 3);
    con_putc('b');
    EXPECT_EQ(screen_cell(13, 3).byte, 0xAA);
}

TEST_F(TextScreenTest, ControlBytesActAndOthersShowAsGlyphs) {
    con_goto(5, 2);
    // 'a' and 'b' go to columns 5 and 6, the carriage return leads back to column 1 without
    // erasing, and 'c' lands there.
    con_printf("ab\rc");
    EXPECT_EQ(row_text(2, 1, 6), "c   ab");
    con_goto(5, 2);
    // Two steps back from column 5 give column 3.
    con_printf("\b\bZ");
    EXPECT_EQ(screen_cell(3, 2).byte, 'Z');
    con_goto(5, 2);
    con_printf("\n");
    EXPECT_EQ(text_screen.row, 3);
    con_goto(1, 4);
    // The bell takes no cell, so the cursor stays in column 1.
    con_printf("\x07");
    EXPECT_EQ(text_screen.column, 1);
    // Arrow-key symbols of the help panel are characters, one cell each.
    con_goto(1, 5);
    con_printf(" [\x12] \x1e\x1f\x1c\x1d");
    EXPECT_EQ(row_text(5, 1, 9), " [\x12] \x1e\x1f\x1c\x1d");
}

TEST_F(TextScreenTest, CursorShape) {
    con_cursor(0);
    EXPECT_FALSE(text_screen.cursor_visible);
    con_cursor(2);
    EXPECT_TRUE(text_screen.cursor_visible);
}

}  // namespace
