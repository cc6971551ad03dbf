#include "terminal/row_glyphs.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <string>

#include "console/console.h"
#include "tests/scripted_host.h"

namespace {

// Terminals differ in the width they give East-Asian "ambiguous" glyphs
// (box drawing, ♭ ♯, the IBM control glyphs): most give one column, CJK
// set-ups two. Wide characters (kanji, ｂ) have two everywhere.
bool is_wide(char32_t g) { return (g >= 0x3000 && g <= 0x9FFF) || (g >= 0xFF01 && g <= 0xFF60); }
bool is_ambiguous(char32_t g) {
    return (g >= 0x2190 && g <= 0x21FF) || (g >= 0x2500 && g <= 0x25FF) || (g >= 0x2600 && g <= 0x26FF);
}
int narrow_ambiguous(char32_t g) { return is_wide(g) ? 2 : 1; }
int wide_ambiguous(char32_t g) { return is_wide(g) || is_ambiguous(g) ? 2 : 1; }
int ascii_only(char32_t g) { return g < 0x80 ? 1 : -1; }

std::string utf8(char32_t g) {
    std::string s;
    if (g < 0x80) {
        s += static_cast<char>(g);
    } else if (g < 0x800) {
        s += static_cast<char>(0xC0 | g >> 6);
        s += static_cast<char>(0x80 | (g & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | g >> 12);
        s += static_cast<char>(0x80 | (g >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (g & 0x3F));
    }
    return s;
}

class RowGlyphsTest : public ::testing::Test {
protected:
    ScriptedHost host;

    // The row as the terminal shows it, and the columns it takes.
    std::string shown(int row, bool pc98, GlyphWidth width, int* columns = nullptr) {
        ShownCell out[SCREEN_COLUMNS];
        row_glyphs(text_screen.cells[row - 1], pc98, width, out);
        std::string s;
        int total = 0;
        for (const ShownCell& cell : out) {
            if (cell.width == 0) continue;
            s += utf8(cell.glyph);
            int w = width(cell.glyph);
            EXPECT_EQ(w, cell.width) << "a glyph takes the columns its cells say";
            total += w;
        }
        if (columns) *columns = total;
        return s;
    }

    void put(int column, int row, const char* bytes) {
        con_goto(static_cast<int16_t>(column), static_cast<int16_t>(row));
        con_printf("%s", bytes);
    }
};

TEST_F(RowGlyphsTest, StaffLineIsContinuousAndEightyColumnsWithNarrowBoxDrawing) {
    // A staff line: 35 heavy rules from column 1, a bar line glyph at 11.
    std::string rule;
    for (int i = 0; i < 35; ++i) rule += "\x84\xAA";
    put(1, 3, rule.c_str());
    put(11, 3, "\x84\xB9");
    put(71, 3, " [8] \x95\xDB\x91\xB6 ");  // " [8] 保存 "
    int columns = 0;
    std::string s = shown(3, false, narrow_ambiguous, &columns);
    std::string expected;
    for (int i = 0; i < 10; ++i) expected += "━";
    expected += "┿━";
    for (int i = 0; i < 58; ++i) expected += "━";
    expected += " [8] 保存 ";
    EXPECT_EQ(s, expected);
    EXPECT_EQ(columns, 80);
}

TEST_F(RowGlyphsTest, WideTerminalGlyphsCoverTwoCellsWhole) {
    put(1, 5, "\x84\xAA\x84\xB9\x81\xF3");  // ━┿♭
    int columns = 0;
    std::string s = shown(5, false, wide_ambiguous, &columns);
    EXPECT_EQ(s.substr(0, 9), "━┿♭");
    EXPECT_EQ(columns, 80);
}

TEST_F(RowGlyphsTest, HelpLinesOfBothMachines) {
    put(71, 17, " [\x12] \x8F\xE3\x89\xBA ");  // DOS/V help line 16
    put(71, 18, " [\x1F\x1E] \x91\x4F\x8C\xE3");  // DOS/V help line 17: 前後
    put(71, 1, " \x81\xF3\x82\xE2\x81\xF2\x82\xCD ");  // " ♭や♯は "
    int columns = 0;
    EXPECT_EQ(shown(17, false, narrow_ambiguous, &columns).substr(70), " [↕] 上下 ");
    EXPECT_EQ(columns, 80);
    EXPECT_EQ(shown(18, false, narrow_ambiguous).substr(70), " [▼▲] 前後");
    EXPECT_EQ(shown(1, false, narrow_ambiguous, &columns).substr(70), " ♭ や♯ は ");
    EXPECT_EQ(columns, 80);

    put(71, 17, " [\x1E\x1F] \x8F\xE3\x89\xBA");  // PC-98 help line 16
    put(71, 18, " [\x1D\x1C] \x91\x4F\x8C\xE3");
    EXPECT_EQ(shown(17, true, narrow_ambiguous).substr(70), " [↑↓] 上下");
    EXPECT_EQ(shown(18, true, narrow_ambiguous).substr(70), " [←→] 前後");
}

TEST_F(RowGlyphsTest, NecRuledLinesOnlyOnThePc98) {
    put(1, 2, "\x86\xA3\x86\xE1\x86\xA4");
    EXPECT_EQ(shown(2, true, narrow_ambiguous).substr(0, 16), "━━┿━│ ");
    // On DOS/V the same bytes are codes without a character.
    EXPECT_EQ(shown(2, false, narrow_ambiguous).substr(0, 9), "〓〓〓");
}

TEST_F(RowGlyphsTest, CutHalvesShowBlank) {
    con_dbcs_repair = 0;  // as the program runs: cut pairs are left as they are
    put(1, 4, "\x84\xAA\x84\xAA\x84\xAA");  // ━━━ over columns 1-6
    put(2, 4, "x");   // cuts the first pair: its lead remains
    put(5, 4, "y");   // cuts the third: its trail remains
    int columns = 0;
    EXPECT_EQ(shown(4, false, narrow_ambiguous, &columns).substr(0, 10), " x━━y ");
    EXPECT_EQ(columns, 80);
}

TEST_F(RowGlyphsTest, HalfWidthKatakanaTakeOneCell) {
    put(71, 21, " \xB6\xB3\xDD\xC4     ");  // " ｶｳﾝﾄ     "
    int columns = 0;
    EXPECT_EQ(shown(21, false, narrow_ambiguous, &columns).substr(70), " ｶｳﾝﾄ     ");
    EXPECT_EQ(columns, 80);
}

TEST_F(RowGlyphsTest, WithoutUtf8TheRowIsAsciiAndStillEightyColumns) {
    put(1, 6, "\x84\xAA\x84\xB9\x84\xA0\x81\xF3\x8F\xE3\x12");
    int columns = 0;
    EXPECT_EQ(shown(6, false, ascii_only, &columns).substr(0, 11), "==+=| b ? |");
    EXPECT_EQ(columns, 80);
    // The length digits and accidentals stay readable, each in its two cells.
    put(1, 7, "\x82\x50\x82\x51\x82\x53\x82\x57\x81\xF2\x81\xF3\x81\x40");
    EXPECT_EQ(shown(7, false, ascii_only, &columns).substr(0, 14), "1 2 4 8 # b   ");
    EXPECT_EQ(columns, 80);
}

// Where ambiguous glyphs are wide, a one-cell glyph that is ambiguous (the
// IBM control glyphs) cannot be drawn in its cell: its stand-in is.
TEST_F(RowGlyphsTest, WideAmbiguousOneCellGlyphsTakeTheirStandIns) {
    put(71, 16, "[\x12] ");
    put(71, 17, "[\x1F\x1E] ");
    int columns = 0;
    EXPECT_EQ(shown(16, false, wide_ambiguous, &columns).substr(70, 3), "[|]");
    EXPECT_EQ(columns, 80);
    EXPECT_EQ(shown(17, false, wide_ambiguous, &columns).substr(70, 4), "[v^]");
    EXPECT_EQ(columns, 80);
}

TEST_F(RowGlyphsTest, EachCellKeepsItsAttribute) {
    con_set_attr(0x00F1);
    put(1, 7, "\x84\xAA");
    con_set_attr(0x00CF);
    put(3, 7, "\x8F\xE3");
    ShownCell out[SCREEN_COLUMNS];
    row_glyphs(text_screen.cells[6], false, narrow_ambiguous, out);
    EXPECT_EQ(out[0].attr, 0x00F1);
    EXPECT_EQ(out[1].attr, 0x00F1);
    EXPECT_EQ(out[2].attr, 0x00CF);
    EXPECT_EQ(out[2].width, 2);
    EXPECT_EQ(out[3].width, 0);
    EXPECT_EQ(out[4].attr, START_ATTR);
}

// The real wcwidth of a UTF-8 locale gives what the table above assumes for
// one-column terminals, so the programs get rows of 80 columns there.
TEST_F(RowGlyphsTest, RealLocaleWidthsGiveEightyColumns) {
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
    auto real = [](char32_t g) { return wcwidth(static_cast<wchar_t>(g)); };
    put(1, 8, "\x84\xAA\x84\xB9\x84\xA0\x81\xF3\x81\xF2\x8F\xE3\xB6\x12\x1E\x1F\x82\x82");
    int columns = 0;
    shown(8, false, real, &columns);
    EXPECT_EQ(columns, 80);
    std::setlocale(LC_CTYPE, "C");
}

}  // namespace
