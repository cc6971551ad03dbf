#include "screen/machine_profile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/console.h"
#include "tests/scripted_host.h"
#include "screen/editor_frame.h"
#include "screen_reading.h"
#include "terminal/attr_colours.h"
#include "terminal/glyphs.h"

namespace {

// Columns from..to of a row as the machine's display shows them.
std::u32string shown(int row, int from, int to, bool pc98) {
    std::u32string out;
    for (int c = from; c <= to; ++c) {
        const Cell& cell = screen_cell(c, row);
        if (cell.kind == CELL_LEAD && c < to) {
            out += double_byte_glyph(cell.byte, screen_cell(c + 1, row).byte, pc98);
            ++c;
        } else {
            out += single_byte_glyph(cell.byte, pc98);
        }
    }
    return out;
}

std::u32string times(char32_t glyph, int n) { return std::u32string(static_cast<std::size_t>(n), glyph); }

// The rules and the three help lines a machine changes, as drawn: the help
// panel at column 71, a staff line and a ledger line from column 1.
void expect_texts(bool pc98, const char32_t* line0, const char32_t* line16,
                  const char32_t* line17) {
    con_wrap_scroll = 0;  // as the program runs: the last cell does not scroll
    draw_help_panel();
    EXPECT_EQ(shown(1, 71, 80, pc98), line0);
    EXPECT_EQ(shown(17, 71, 80, pc98), line16);
    EXPECT_EQ(shown(18, 71, 80, pc98), line17);
    EXPECT_EQ(shown(5, 71, 80, pc98), U" [hn] ｶｳﾝﾄ");
    con_goto(1, 2);
    con_printf("%s", rule_heavy);
    con_goto(1, 3);
    con_printf("%s", rule_light);
    EXPECT_EQ(shown(2, 1, 70, pc98), times(U'━', 35)) << "pc98 " << pc98;
    EXPECT_EQ(shown(3, 1, 70, pc98), times(U'─', 35)) << "pc98 " << pc98;
    EXPECT_EQ(std::strlen(rule_heavy), 70u);
    EXPECT_EQ(std::strlen(rule_light), 70u);
}

void expect_dosv_texts() {
    // ♭ and ♯; the IBM glyph ↕ of 0x12; ▼ ▲ of 0x1F 0x1E.
    expect_texts(false, U" ♭や♯は ", U" [↕] 上下 ", U" [▼▲] 前後");
}

void expect_pc98_texts() {
    // ｂ and ＃ (the PC-98 has no ♭ ♯); its arrows ↑↓ and ←→ of 0x1E 0x1F
    // and 0x1D 0x1C.
    expect_texts(true, U" ｂや＃は ", U" [↑↓] 上下", U" [←→] 前後");
}

// The profile as the program starts, whatever earlier tests in this process
// selected.
class MachineProfileTest : public ::testing::Test {
protected:
    void SetUp() override { reset_machine_profile(); }
    void TearDown() override { reset_machine_profile(); }
};

std::string help(int i) { return help_lines[i]; }

TEST_F(MachineProfileTest, DetectMachineProbesOnceAndCaches) {
    struct Case {
        uint16_t ax;
        MachineKind kind;
    };
    // AH unchanged (0x0F) means no IBM video BIOS answered: a PC-98.
    for (Case c : {Case{0x0F00, MACHINE_PC98}, {0x0F03, MACHINE_PC98}, {0x5003, MACHINE_DOSV},
                   {0x2801, MACHINE_DOSV}, {0x0000, MACHINE_DOSV}, {0xFF0F, MACHINE_DOSV}}) {
        reset_machine_profile();
        ScriptedHost host;
        host.video_ax = c.ax;
        EXPECT_EQ(detect_machine(), c.kind) << std::hex << c.ax;
        host.video_ax = c.kind == MACHINE_PC98 ? 0x5003 : 0x0F00;  // a second probe would see the other kind
        EXPECT_EQ(detect_machine(), c.kind) << std::hex << c.ax;
        EXPECT_EQ(detect_machine(), c.kind) << std::hex << c.ax;
        EXPECT_EQ(host.video_calls, 1) << std::hex << c.ax;
        EXPECT_EQ(cached_machine_kind, c.kind);
    }
}

TEST_F(MachineProfileTest, SelectProbesThroughDetectMachineOnly) {
    ScriptedHost host(true);
    select_machine_profile();
    EXPECT_EQ(detect_machine(), MACHINE_PC98);
    EXPECT_EQ(host.video_calls, 1);
}

// What each role looks like on each machine, read from the word the profile
// gives it as that machine's display reads it.
TEST_F(MachineProfileTest, EveryRoleHasItsColoursOnBothMachines) {
    enum : int { BLACK = 0, BLUE = 1, LIGHT_GREY = 7, DARK_GREY = 8, LIGHT_BLUE = 9, LIGHT_RED = 12, WHITE = 15 };
    constexpr int P_BLACK = PALETTE_PC98, P_BLUE = PALETTE_PC98 + 1, P_CYAN = PALETTE_PC98 + 3,
                  P_RED = PALETTE_PC98 + 4, P_WHITE = PALETTE_PC98 + 7;
    struct Look {
        int fg, bg;
        bool underline;
    };
    struct Case {
        AttrRole role;
        Look dosv, pc98;  // PC-98: reverse is black characters on the colour
    };
    const Case cases[] = {
        {ATTR_NORMAL, {BLACK, WHITE, false}, {P_BLACK, P_WHITE, false}},
        {ATTR_STAFF, {BLUE, WHITE, false}, {P_BLACK, P_WHITE, false}},
        {ATTR_BANNER_EMPTY, {LIGHT_GREY, WHITE, false}, {P_BLACK, P_WHITE, false}},
        {ATTR_BANNER_FILLED, {LIGHT_GREY, LIGHT_BLUE, false}, {P_BLACK, P_BLUE, false}},
        {ATTR_PANEL, {BLACK, LIGHT_GREY, false}, {P_BLACK, P_CYAN, false}},
        {ATTR_NOTE, {DARK_GREY, WHITE, false}, {P_BLACK, P_WHITE, false}},
        {ATTR_NOTE_LABEL, {WHITE, DARK_GREY, false}, {P_WHITE, P_BLACK, false}},
        // The PC-98 cursor's column: the other columns' colours, underlined.
        {ATTR_CURSOR, {LIGHT_RED, WHITE, false}, {P_BLACK, P_WHITE, true}},
        {ATTR_CURSOR_LABEL, {WHITE, LIGHT_RED, false}, {P_BLACK, P_RED, false}},
    };
    for (bool pc98 : {false, true}) {
        reset_machine_profile();
        ScriptedHost host(pc98);
        select_machine_profile();
        for (const Case& c : cases) {
            const Look& want = pc98 ? c.pc98 : c.dosv;
            const uint16_t word = static_cast<uint16_t>(attr_table[c.role]);
            TextColours got = text_colours(word, pc98);
            EXPECT_EQ(got.fg, want.fg) << "role " << c.role << " pc98 " << pc98;
            EXPECT_EQ(got.bg, want.bg) << "role " << c.role << " pc98 " << pc98;
            EXPECT_EQ(got.underline, want.underline) << "role " << c.role << " pc98 " << pc98;
            EXPECT_FALSE(got.blink) << "role " << c.role << " pc98 " << pc98;
            // DOS/V: the high byte is 0. PC-98: only the colour, reverse and
            // underline bits, so the extended colour mode shows the same.
            EXPECT_EQ(word & (pc98 ? ~0x0607 : ~0x00FF), 0) << std::hex << word;
            // Drawn in the role, a cell carries the word.
            con_set_attr(attr_table[c.role]);
            print_at(1, 1, "x");
            EXPECT_EQ(screen_cell(1, 1).attr, word) << "role " << c.role;
        }
    }
}

// The texts as the program image holds them, before any profile is chosen
// (ctest runs each test in a fresh process). Where an earlier test of the
// same process has probed already, that state is gone and there is nothing
// to check.
TEST(MachineProfileAtStart, TextsAreTheDosvTexts) {
    if (cached_machine_kind != -1) GTEST_SKIP() << "the profile was chosen earlier in this process";
    EXPECT_EQ(attr_table, attr_table_dosv);
    EXPECT_EQ(staff_glyphs, staff_glyphs_dosv);
    ScriptedHost host(false);
    expect_dosv_texts();
}

TEST_F(MachineProfileTest, EveryHelpLineIsTenBytesWithTheBlankLinesShared) {
    for (int i = 0; i < 25; ++i) EXPECT_EQ(std::strlen(help_lines[i]), 10u) << i;
    EXPECT_EQ(help_lines[3], help_lines[19]);
    EXPECT_EQ(help_lines[3], help_lines[24]);
    EXPECT_EQ(help(3), "          ");
    // The four status values go over the last four columns of lines 20-23.
    for (int i = 20; i <= 23; ++i) EXPECT_EQ(help(i).substr(6), "    ") << i;
    // Key bytes: half-width katakana are single bytes.
    EXPECT_EQ(help(4), " [hn] \xB6\xB3\xDD\xC4");   // " [hn] ｶｳﾝﾄ"
    EXPECT_EQ(help(20), " \xB6\xB3\xDD\xC4     ");  // " ｶｳﾝﾄ     "
    EXPECT_EQ(help(22), " \xBB\xB2\xBD\xDE     ");  // " ｻｲｽﾞ     "
    EXPECT_EQ(help(12), " [2] \x89\x89\x91\x74" "2");  // " [2] 演奏2"
    for (int i = 4; i <= 18; ++i) EXPECT_EQ(help(i).substr(0, 2), " [") << i;
    // No help line is taken for a format: none holds a percent sign.
    for (int i = 0; i < 25; ++i) EXPECT_EQ(help(i).find('%'), std::string::npos) << i;
}

// A bar line as drawn on every row of a staff: a down-branch on the top
// line, crossings on the inner lines and the spaces' verticals, an
// up-branch on the bottom line, each one double-width character.
TEST_F(MachineProfileTest, BarLineGlyphsOfEachStaffRow) {
    for (bool pc98 : {false, true}) {
        reset_machine_profile();
        ScriptedHost host(pc98);
        select_machine_profile();
        for (int r = 0; r < 9; ++r) {
            const char32_t want = r == 0 ? U'┯' : r == 8 ? U'┷' : r % 2 ? U'│' : U'┿';
            con_goto(7, 2);
            con_printf("%s", staff_glyphs[r]);
            EXPECT_EQ(std::strlen(staff_glyphs[r]), 2u) << r;
            EXPECT_TRUE(screen_pair_at(7, 2)) << r;
            EXPECT_EQ(shown(2, 7, 8, pc98), std::u32string(1, want)) << "staff row " << r << " pc98 " << pc98;
        }
    }
}

TEST_F(MachineProfileTest, DosvProfileWritesNothingAndChangesNoText) {
    ScriptedHost host(false);
    std::string before[25];
    for (int i = 0; i < 25; ++i) before[i] = help(i);
    std::string heavy = rule_heavy, light = rule_light;
    select_machine_profile();
    EXPECT_EQ(host.stdout_bytes, "");
    EXPECT_EQ(attr_table, attr_table_dosv);
    EXPECT_EQ(staff_glyphs, staff_glyphs_dosv);
    for (int i = 0; i < 25; ++i) EXPECT_EQ(help(i), before[i]) << i;
    EXPECT_EQ(rule_heavy, heavy);
    EXPECT_EQ(rule_light, light);
}

TEST_F(MachineProfileTest, Pc98ProfileHidesTheFunctionKeyLineAndReplacesTextsInPlace) {
    ScriptedHost host(true);
    std::string before[25];
    char* where[25];
    for (int i = 0; i < 25; ++i) {
        before[i] = help(i);
        where[i] = help_lines[i];
    }
    char* heavy_at = rule_heavy;
    select_machine_profile();
    EXPECT_EQ(host.stdout_bytes, "\x1b[>1h");
    EXPECT_EQ(attr_table, attr_table_pc98);
    EXPECT_EQ(staff_glyphs, staff_glyphs_pc98);
    EXPECT_EQ(rule_heavy, heavy_at);
    expect_pc98_texts();
    for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(help_lines[i], where[i]) << i;  // the same strings, overwritten
        EXPECT_EQ(std::strlen(help_lines[i]), 10u) << i;
        if (i != 0 && i != 16 && i != 17) {
            EXPECT_EQ(help(i), before[i]) << i;
        }
    }
}

TEST_F(MachineProfileTest, ResetGivesBackTheStartUpProfile) {
    {
        ScriptedHost host(true);
        select_machine_profile();
    }
    reset_machine_profile();
    EXPECT_EQ(cached_machine_kind, -1);
    EXPECT_EQ(attr_table, attr_table_dosv);
    EXPECT_EQ(staff_glyphs, staff_glyphs_dosv);
    ScriptedHost host(false);
    expect_dosv_texts();
}

// print_at under the settings the program runs with.
class PrintAtTest : public ::testing::Test {
protected:
    ScriptedHost host;
    void SetUp() override {
        reset_machine_profile();
        con_wrap_scroll = 0;
        con_clear_start_attr = 0;
        con_dbcs_repair = 0;
    }
};

TEST_F(PrintAtTest, ColumnZeroCentresByByteCount) {
    struct Case {
        int bytes, column;
    };
    for (Case c : {Case{53, 14}, {32, 25}, {27, 27}, {10, 36}, {1, 40}, {80, 1}, {2, 40}, {79, 1}, {3, 39}}) {
        screen_clear(0x0007);
        std::string text(static_cast<std::size_t>(c.bytes), 'x');
        EXPECT_EQ(print_at(0, 5, "%s", text.c_str()), c.bytes);
        EXPECT_EQ(screen_text(5, c.column, c.column + c.bytes - 1), text) << c.bytes;
        if (c.column > 1) {
            EXPECT_EQ(screen_cell(c.column - 1, 5).byte, ' ') << c.bytes;
        }
        if (c.column + c.bytes <= 80) {
            EXPECT_EQ(screen_cell(c.column + c.bytes, 5).byte, ' ') << c.bytes;
        }
    }
}

TEST_F(PrintAtTest, CentresDoubleByteTextByItsBytes) {
    // "音声出力" is 8 bytes and 8 columns: (82 - 8) / 2 = 37.
    EXPECT_EQ(print_at(0, 3, "%s", "\x89\xB9\x90\xBA\x8F\x6F\x97\xCD"), 8);
    EXPECT_TRUE(screen_pair_at(37, 3));
    EXPECT_EQ(screen_cell(37, 3).byte, 0x89);
    EXPECT_TRUE(screen_pair_at(43, 3));
    EXPECT_EQ(screen_cell(36, 3).byte, ' ');
    EXPECT_EQ(screen_cell(45, 3).byte, ' ');
}

TEST_F(PrintAtTest, GivenColumnIsUsedUnchangedAndTextGoesOnAsTheConsoleContinuesIt) {
    con_set_attr(0x001E);
    EXPECT_EQ(print_at(75, 7, "%s", "ABCDEFGHIJ"), 10);
    EXPECT_EQ(screen_text(7, 75, 80), "ABCDEF");
    // No clipping: with wrapping off the rest goes on at column 1 of the same row.
    EXPECT_EQ(screen_text(7, 1, 4), "GHIJ");
    EXPECT_EQ(screen_cell(1, 7).attr, 0x001E);
    EXPECT_EQ(screen_text(8, 1, 4), "    ");
}

TEST_F(PrintAtTest, ReturnsTheBytesFormatted) {
    EXPECT_EQ(print_at(1, 1, "\x81\xF4"), 2);  // ♪
    EXPECT_EQ(print_at(10, 2, "%04d", 1920), 4);
    EXPECT_EQ(screen_text(2, 10, 13), "1920");
    EXPECT_EQ(print_at(10, 3, "%04d", 7), 4);
    EXPECT_EQ(screen_text(3, 10, 13), "0007");
    EXPECT_EQ(print_at(10, 4, "%c%s%d", 'a', "bc", -12), 6);
    EXPECT_EQ(screen_text(4, 10, 15), "abc-12");
    EXPECT_EQ(print_at(1, 5, "%70s", ""), 70);
}

TEST_F(PrintAtTest, TooLongToCentreIsWrittenWhereTheCursorStands) {
    // 81 bytes centre to column 0, which con_goto ignores.
    con_goto(1, 9);
    std::string text(81, 'y');
    EXPECT_EQ(print_at(0, 3, "%s", text.c_str()), 81);
    EXPECT_EQ(screen_text(3, 1, 80), std::string(80, ' '));
    EXPECT_EQ(screen_text(9, 1, 80), std::string(80, 'y'));
}

TEST_F(PrintAtTest, TextLongerThanTheBufferIsCutNotOverrun) {
    std::string text(300, 'z');
    EXPECT_EQ(print_at(1, 1, "%s", text.c_str()), 255);
}

TEST_F(PrintAtTest, ClearAndPauseClearsInTheCurrentAttributeThenWaits) {
    print_at(5, 5, "%s", "text");
    con_set_attr(0x00F0);
    uint64_t before = host.now_ms;
    clear_and_pause();
    EXPECT_GE(host.now_ms, before + 200);
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c) {
            ASSERT_EQ(screen_cell(c, r).byte, ' ');
            ASSERT_EQ(screen_cell(c, r).attr, 0x00F0);
        }
    EXPECT_EQ(text_screen.column, 1);
    EXPECT_EQ(text_screen.row, 1);
}

}  // namespace

namespace {

// In English the panel keeps its cells: ten bytes a line, the same blank
// lines, the status values' four columns free, the machine's arrow glyphs;
// plain ASCII besides, so that any terminal shows it.
TEST_F(MachineProfileTest, EnglishHelpLinesKeepTheCells) {
    struct Case {
        bool pc98;
        const char32_t *line16, *line17;
    };
    for (const Case& c : {Case{false, U"[↕] scroll", U"[▼▲] move "}, Case{true, U"[↑↓]scroll", U"[←→] move "}}) {
        reset_machine_profile();
        VirtualHost host(c.pc98);
        host.screen_language = LANGUAGE_ENGLISH;
        select_machine_profile();
        EXPECT_EQ(screen_texts, &texts_english);
        for (int i = 0; i < 25; ++i) {
            EXPECT_EQ(std::strlen(help_lines[i]), 10u) << i;
            for (char byte : help(i))
                EXPECT_TRUE(byte >= 0x20 || (i == 16 || i == 17)) << i;  // 0x12, 0x1C-0x1F: the arrows
        }
        for (int i = 20; i <= 23; ++i) EXPECT_EQ(help(i).substr(6), "    ") << i;
        EXPECT_EQ(help(3), "          ");
        EXPECT_EQ(help_lines[3], help_lines[24]);
        con_wrap_scroll = 0;
        draw_help_panel();
        EXPECT_EQ(shown(1, 71, 80, c.pc98), U"#/b apply ");
        EXPECT_EQ(shown(7, 71, 80, c.pc98), U"[az] pitch");
        EXPECT_EQ(shown(17, 71, 80, c.pc98), c.line16);
        EXPECT_EQ(shown(18, 71, 80, c.pc98), c.line17);
        EXPECT_EQ(shown(21, 71, 80, c.pc98), U"count     ");
    }
    // Back to Japanese with the profile of a Japanese machine.
    reset_machine_profile();
    VirtualHost host(false);
    select_machine_profile();
    EXPECT_EQ(screen_texts, &texts_japanese);
    expect_dosv_texts();
}

}  // namespace
