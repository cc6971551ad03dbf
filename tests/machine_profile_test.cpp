#include "screen/machine_profile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/console.h"
#include "test_host/test_host.h"
#include "screen_reading.h"

namespace {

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
        TestHost host;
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
    TestHost host(true);
    select_machine_profile();
    EXPECT_EQ(detect_machine(), MACHINE_PC98);
    EXPECT_EQ(host.video_calls, 1);
}

TEST_F(MachineProfileTest, AttributeWordsOfBothMachines) {
    const int16_t dosv[9] = {0x00F0, 0x00F1, 0x00F7, 0x0097, 0x0070, 0x00F8, 0x008F, 0x00FC, 0x00CF};
    const int16_t pc98[9] = {0x0207, 0x0207, 0x0207, 0x0201, 0x0203, 0x0207, 0x0007, 0x0207, 0x0204};
    for (int role = ATTR_NORMAL; role <= ATTR_CURSOR_LABEL; ++role) {
        EXPECT_EQ(attr_table_dosv[role], dosv[role]) << role;
        EXPECT_EQ(attr_table_pc98[role], pc98[role]) << role;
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
    EXPECT_EQ(std::string(rule_heavy), repeated("\x84\xAA", 35));  // ━
    EXPECT_EQ(std::string(rule_light), repeated("\x84\x9F", 35));  // ─
    EXPECT_EQ(help(0), " \x81\xF3\x82\xE2\x81\xF2\x82\xCD ");      // " ♭や♯は "
    EXPECT_EQ(help(16), " [\x12] \x8F\xE3\x89\xBA ");              // " [↕] 上下 "
    EXPECT_EQ(help(17), " [\x1F\x1E] \x91\x4F\x8C\xE3");          // " [▼▲] 前後"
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

TEST_F(MachineProfileTest, StaffGlyphsAreOneDoubleWidthCharacterPerStaffRow) {
    const char* dosv_top = "\x84\xB6", *dosv_space = "\x84\xA0", *dosv_inner = "\x84\xB9", *dosv_bottom = "\x84\xB8";
    const char* pc98_top = "\x86\xD1", *pc98_space = "\x86\xA4", *pc98_inner = "\x86\xE1", *pc98_bottom = "\x86\xD9";
    for (int r = 0; r < 9; ++r) {
        const char* dosv = r == 0 ? dosv_top : r == 8 ? dosv_bottom : r % 2 ? dosv_space : dosv_inner;
        const char* pc98 = r == 0 ? pc98_top : r == 8 ? pc98_bottom : r % 2 ? pc98_space : pc98_inner;
        EXPECT_STREQ(staff_glyphs_dosv[r], dosv) << r;
        EXPECT_STREQ(staff_glyphs_pc98[r], pc98) << r;
    }
}

TEST_F(MachineProfileTest, DosvProfileWritesNothingAndChangesNoText) {
    TestHost host(false);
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
    TestHost host(true);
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
    EXPECT_EQ(std::string(rule_heavy), repeated("\x86\xA3", 35));
    EXPECT_EQ(std::string(rule_light), repeated("\x86\xA2", 35));
    EXPECT_EQ(rule_heavy, heavy_at);
    EXPECT_EQ(help(0), " \x82\x82\x82\xE2\x81\x94\x82\xCD ");  // " ｂや＃は "
    EXPECT_EQ(help(16), " [\x1E\x1F] \x8F\xE3\x89\xBA");        // " [↑↓] 上下"
    EXPECT_EQ(help(17), " [\x1D\x1C] \x91\x4F\x8C\xE3");        // " [←→] 前後"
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
        TestHost host(true);
        select_machine_profile();
    }
    reset_machine_profile();
    EXPECT_EQ(cached_machine_kind, -1);
    EXPECT_EQ(attr_table, attr_table_dosv);
    EXPECT_EQ(staff_glyphs, staff_glyphs_dosv);
    EXPECT_EQ(std::string(rule_heavy), repeated("\x84\xAA", 35));
    EXPECT_EQ(std::string(rule_light), repeated("\x84\x9F", 35));
    EXPECT_EQ(help(0), " \x81\xF3\x82\xE2\x81\xF2\x82\xCD ");
    EXPECT_EQ(help(16), " [\x12] \x8F\xE3\x89\xBA ");
    EXPECT_EQ(help(17), " [\x1F\x1E] \x91\x4F\x8C\xE3");
}

// print_at under the settings the program runs with.
class PrintAtTest : public ::testing::Test {
protected:
    TestHost host;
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
