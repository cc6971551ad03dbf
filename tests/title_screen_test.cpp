#include "screen/title_screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/read_key.h"
#include "screen_reading.h"

namespace {

TEST(TitleBanner, FiveRowsOf51CellsThenAnEmptyRow) {
    for (int r = 0; r < BANNER_ROWS; ++r) {
        EXPECT_EQ(std::strlen(title_banner[r].data()), 51u) << r;
        for (int c = 0; c < BANNER_CELLS; ++c) {
            char cell = title_banner[r][c];
            EXPECT_TRUE(cell == ' ' || cell == '\x01') << r << " " << c;
        }
    }
    EXPECT_EQ(title_banner[BANNER_ROWS][0], '\0');
}

TEST(TitleBanner, SevenLettersSeparatedByEmptyColumns) {
    int letters = 0;
    bool in_letter = false;
    for (int c = 0; c < BANNER_CELLS; ++c) {
        bool empty = true;
        for (int r = 0; r < BANNER_ROWS; ++r) empty = empty && title_banner[r][c] == ' ';
        if (!empty && !in_letter) ++letters;
        in_letter = !empty;
    }
    EXPECT_EQ(letters, 7);
    // The banner spans all 51 columns.
    auto column_empty = [](int c) {
        for (int r = 0; r < BANNER_ROWS; ++r)
            if (title_banner[r][c] != ' ') return false;
        return true;
    };
    EXPECT_FALSE(column_empty(0));
    EXPECT_FALSE(column_empty(50));
}

TEST(TitleBanner, CellsUnderTheSymbols) {
    EXPECT_NE(title_banner[0][4], ' ');
    EXPECT_NE(title_banner[0][5], ' ');
    EXPECT_EQ(title_banner[1][48], ' ');
    EXPECT_EQ(title_banner[1][49], ' ');
    EXPECT_EQ(title_banner[3][15], ' ');
    EXPECT_EQ(title_banner[3][16], ' ');
}

TEST(TitleOverlay, BlanksButForThreeSymbols) {
    EXPECT_EQ(std::strlen(title_overlay.data()), 255u);
    struct Symbol {
        int index;
        uint8_t lead, trail;
    };
    const Symbol symbols[] = {{4, 0x81, 0xF4}, {99, 0x81, 0xF2}, {168, 0x81, 0xF3}};  // ♪ ♯ ♭
    for (int i = 0; i < 255; ++i) {
        uint8_t want = ' ';
        for (const Symbol& s : symbols) {
            if (i == s.index) want = s.lead;
            if (i == s.index + 1) want = s.trail;
        }
        EXPECT_EQ(static_cast<uint8_t>(title_overlay[i]), want) << i;
    }
}

TEST(TitleTexts, ByteCounts) {
    EXPECT_EQ(std::strlen(title_line), 53u);
    EXPECT_EQ(std::string(title_line, 4), "\x83\x72\x81\x5B");  // ビー
    EXPECT_NE(std::string(title_line).find(" ZIMBELA ver.0.1 for DOS/V,98DOS"), std::string::npos);
    const int rows[5] = {14, 16, 18, 20, 23};
    const std::size_t bytes[5] = {42, 46, 48, 40, 26};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(title_advice[i].row, rows[i]);
        EXPECT_EQ(std::strlen(title_advice[i].text), bytes[i]) << i;
    }
    // The count item is named as in the status panel: ｶｳﾝﾄ in half-width katakana.
    EXPECT_NE(std::string(title_advice[1].text).find("\xB6\xB3\xDD\xC4"), std::string::npos);
    // The notices centre cleanly: an even number of bytes, whole characters.
    EXPECT_EQ(std::strlen(title_notice_silent) % 2, 0u);
    EXPECT_EQ(std::strlen(title_notice_sound) % 2, 0u);
    EXPECT_LE(std::strlen(title_notice_silent), 53u);
    EXPECT_LE(std::strlen(title_notice_sound), 53u);
}

// The title as start-up shows it, once as DOS/V and once as PC-98.
class TitleScreenTest : public ::testing::TestWithParam<bool> {
protected:
    ProgramScreen machine{GetParam()};
    ScriptedHost& host = machine.host;

    static int16_t attr(int role) { return attr_table[role]; }
    void show(bool sound = true) {
        host.sound = sound;
        host.key('x');
        show_title();
    }
};

INSTANTIATE_TEST_SUITE_P(Machines, TitleScreenTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Pc98" : "Dosv"; });

TEST_P(TitleScreenTest, BannerCellsTakeTheirAttributes) {
    show();
    for (int r = 0; r < BANNER_ROWS; ++r) {
        for (int c = 0; c < BANNER_CELLS; ++c) {
            // A symbol shows in the attribute of its second cell.
            int cell = c;
            if (title_overlay[BANNER_CELLS * r + c] != ' ' && screen_cell(15 + c, 4 + r).kind == CELL_LEAD) cell = c + 1;
            int role = title_banner[r][cell] == ' ' ? ATTR_BANNER_EMPTY : ATTR_BANNER_FILLED;
            EXPECT_EQ(screen_cell(15 + c, 4 + r).attr, static_cast<uint16_t>(attr(role))) << r << " " << c;
        }
        EXPECT_EQ(screen_cell(14, 4 + r).attr, static_cast<uint16_t>(attr(ATTR_NORMAL))) << r;
        EXPECT_EQ(screen_cell(66, 4 + r).attr, static_cast<uint16_t>(attr(ATTR_NORMAL))) << r;
        EXPECT_EQ(screen_text(4 + r, 14, 80).substr(0, 1), " ");
    }
    if (GetParam()) {
        EXPECT_EQ(screen_cell(15, 4).attr, 0x0201);  // Z's corner: blue, reversed
    } else {
        EXPECT_EQ(screen_cell(15, 4).attr, 0x0097);  // light grey on light blue
        EXPECT_EQ(screen_cell(15, 5).attr, 0x00F7);
    }
}

TEST_P(TitleScreenTest, SymbolsInTheBanner) {
    show();
    // ♪ over two filled cells; ♯ and ♭ over empty ones.
    EXPECT_TRUE(text_at(19, 4, "\x81\xF4", attr(ATTR_BANNER_FILLED)));
    EXPECT_TRUE(text_at(63, 5, "\x81\xF2", attr(ATTR_BANNER_EMPTY)));
    EXPECT_TRUE(text_at(30, 7, "\x81\xF3", attr(ATTR_BANNER_EMPTY)));
    EXPECT_TRUE(screen_pair_at(19, 4));
    EXPECT_TRUE(screen_pair_at(63, 5));
    EXPECT_TRUE(screen_pair_at(30, 7));
    EXPECT_TRUE(no_cut_characters());
    // Every other banner cell shows a blank.
    int symbols = 0;
    for (int r = 4; r <= 8; ++r)
        for (int c = 15; c <= 65; ++c)
            if (screen_cell(c, r).byte != ' ') ++symbols;
    EXPECT_EQ(symbols, 6);
}

TEST_P(TitleScreenTest, TitleLineAndAdvice) {
    show();
    EXPECT_TRUE(text_at(14, 9, title_line, attr(ATTR_STAFF)));
    struct Line {
        int row, column;
    };
    const Line lines[5] = {{14, 20}, {16, 18}, {18, 17}, {20, 21}, {23, 28}};
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(text_at(lines[i].column, lines[i].row, title_advice[i].text, attr(ATTR_NORMAL)));
    EXPECT_TRUE(no_cut_characters());
}

TEST_P(TitleScreenTest, NoticeLineSaysWhenThereIsNoSound) {
    show(false);
    int n = static_cast<int>(std::strlen(title_notice_silent));
    EXPECT_TRUE(text_at((82 - n) / 2, 10, title_notice_silent, attr(ATTR_STAFF)));
    // "音声出力が見つかりません": starts with 音声.
    EXPECT_EQ(std::string(title_notice_silent, 4), "\x89\xB9\x90\xBA");
}

TEST_P(TitleScreenTest, NoticeLineWithSound) {
    show(true);
    int n = static_cast<int>(std::strlen(title_notice_sound));
    EXPECT_TRUE(text_at((82 - n) / 2, 10, title_notice_sound, attr(ATTR_STAFF)));
}

TEST_P(TitleScreenTest, OtherRowsStayBlankInTheNormalAttribute) {
    show();
    for (int r : {1, 2, 3, 11, 12, 13, 15, 17, 19, 21, 22, 24, 25})
        EXPECT_TRUE(text_at(1, r, std::string(80, ' '), attr(ATTR_NORMAL))) << r;
    // Around the centred lines too.
    EXPECT_TRUE(text_at(1, 9, std::string(13, ' '), attr(ATTR_NORMAL)));
    EXPECT_TRUE(text_at(67, 9, std::string(14, ' '), attr(ATTR_NORMAL)));
    EXPECT_EQ(text_screen.attr, static_cast<uint16_t>(attr(ATTR_NORMAL)));
}

TEST_P(TitleScreenTest, ClearsThenPausesBeforeWaitingForOneKey) {
    host.key_now('q');  // typed before the title: thrown away
    show();
    EXPECT_GE(host.now_ms, 200u);
    EXPECT_EQ(host.redraw_waits, 1);
    EXPECT_FALSE(host.queue().has_key());
}

TEST_P(TitleScreenTest, AKeyDuringThePauseDoesNotEndTheTitle) {
    host.key_at(100, '9');
    show();
    // The timed key arrived during the 200 ms and was thrown away; the title
    // then waited for the scripted key, so the script has run out.
    EXPECT_EQ(host.redraw_waits, 1);
    EXPECT_FALSE(host.queue().has_key());
    EXPECT_EQ(read_key(), KEY_ESCAPE);
}

TEST_P(TitleScreenTest, AKeyWithoutACharacterEndsItToo) {
    host.key(NamedKey::Right);
    show_title();
    EXPECT_EQ(host.redraw_waits, 1);
    EXPECT_TRUE(text_at(14, 9, title_line, attr(ATTR_STAFF)));  // still on the screen
}

}  // namespace
