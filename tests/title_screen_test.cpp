/*
 * Checks the title screen in two stages: first the constant data (banner, symbol overlay, texts),
 * then what show_title draws from it and how it waits for a key. The banner is a grid of 5 rows by
 * 51 cells whose filled cells show only as a background attribute; the overlay, one string over
 * the same grid, puts three double-byte symbols on top. The drawing tests run for both machines
 * and both languages. A key has to be scripted before show_title is called, because the title ends
 * by taking one.
 */
#include "screen/title_screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "app/read_key.h"
#include "screen/screen_texts.h"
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

// A letter starts where a column with a filled cell follows an empty one or the left edge, so
// in_letter must carry the state of the previous column.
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

// These are the cells that the overlay's symbols cover, two for each: the first symbol lies on
// filled cells, the other two on empty ones.
TEST(TitleBanner, CellsUnderTheSymbols) {
    EXPECT_NE(title_banner[0][4], ' ');
    EXPECT_NE(title_banner[0][5], ' ');
    EXPECT_EQ(title_banner[1][48], ' ');
    EXPECT_EQ(title_banner[1][49], ' ');
    EXPECT_EQ(title_banner[3][15], ' ');
    EXPECT_EQ(title_banner[3][16], ' ');
}

TEST(TitleOverlay, BlanksButForThreeSymbols) {
    // One character for each banner cell: 5 rows of 51 make 255.
    EXPECT_EQ(std::strlen(title_overlay.data()), 255u);
    struct Symbol {
        int index;
        uint8_t lead, trail;
    };
    // An index is 51 * row + column: 4 is row 0, column 4; 99 = 51 + 48 is row 1, column 48; 168 =
    // 153 + 15 is row 3, column 15.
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
    const ScreenTexts& ja = texts_japanese;
    EXPECT_EQ(std::strlen(ja.title_line), 53u);
    EXPECT_EQ(std::string(ja.title_line, 4), "\x83\x72\x81\x5B");  // ビー
    const std::size_t bytes[5] = {42, 46, 48, 40, 26};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(std::strlen(ja.title_advice[i]), bytes[i]) << i;
    EXPECT_EQ((std::vector<int16_t>{title_advice_rows, title_advice_rows + 5}), (std::vector<int16_t>{14, 16, 18, 20, 23}));
    // The count item is named as in the status panel: ｶｳﾝﾄ in half-width katakana.
    EXPECT_NE(std::string(ja.title_advice[1]).find("\xB6\xB3\xDD\xC4"), std::string::npos);
    // The notices centre cleanly: an even number of bytes, whole characters.
    EXPECT_EQ(std::strlen(ja.title_notice_silent) % 2, 0u);
    EXPECT_EQ(std::strlen(ja.title_notice_sound) % 2, 0u);
}

// Both languages: every line fits the row with a margin, the title line names
// the program, and the advice names the count item as the panel does.
TEST(TitleTexts, BothLanguagesFitTheirRows) {
    // A line of 78 bytes would start in column (82 - 78) / 2 = 2 and end in 79, which leaves one
    // blank cell on either side.
    for (const ScreenTexts* texts : {&texts_japanese, &texts_english}) {
        EXPECT_NE(std::string(texts->title_line).find(" ZIMBELA ver.0.1 for DOS/V,98DOS"), std::string::npos);
        for (const char* line : {texts->title_line, texts->title_notice_silent, texts->title_notice_sound})
            EXPECT_LE(std::strlen(line), 78u) << line;
        for (const char* line : texts->title_advice) EXPECT_LE(std::strlen(line), 78u) << line;
    }
    EXPECT_NE(std::string(texts_english.title_advice[1]).find("\"count\""), std::string::npos);
    EXPECT_EQ(std::string(texts_english.help_lines[20].data()).substr(0, 5), "count");
}

// The title as start-up shows it, once as DOS/V and once as PC-98.
// (pc98, language)
class TitleScreenTest : public ::testing::TestWithParam<std::tuple<bool, int16_t>> {
protected:
    // Has to stay ahead of host, which refers to a part of it: members are initialized in the
    // order of their declaration.
    ProgramScreen machine{std::get<0>(GetParam()), std::get<1>(GetParam())};
    ScriptedHost& host = machine.host;
    const ScreenTexts& texts = std::get<1>(GetParam()) == LANGUAGE_ENGLISH ? texts_english : texts_japanese;
    bool pc98() const { return std::get<0>(GetParam()); }
    // Where a line centred by print_at starts.
    static int centred(const char* text) { return (82 - static_cast<int>(std::strlen(text))) / 2; }

    // The table's values are signed while a cell's attribute is not, so comparisons with a cell
    // cast this to uint16_t; a value with its top bit set would otherwise never match.
    static int16_t attr(int role) { return attr_table[role]; }
    // The sound state and the key must both be in place before show_title runs: the notice line
    // depends on the one, and the wait for a key ends with the other.
    void show(bool sound = true) {
        host.sound = sound;
        host.key('x');
        show_title();
    }
};

INSTANTIATE_TEST_SUITE_P(MachinesAndLanguages, TitleScreenTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(LANGUAGE_JAPANESE, LANGUAGE_ENGLISH)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "Pc98" : "Dosv") +
                                    (std::get<1>(info.param) == LANGUAGE_ENGLISH ? "English" : "Japanese");
                         });

TEST_P(TitleScreenTest, BannerCellsTakeTheirAttributes) {
    show();
    for (int r = 0; r < BANNER_ROWS; ++r) {
        for (int c = 0; c < BANNER_CELLS; ++c) {
            // A symbol shows in the attribute of its second cell.
            int cell = c;
            // A pair is drawn when its trail byte arrives, in the attribute in force then. So the
            // cell with the lead byte is judged by its right neighbour: screen column 19 in row 4
            // by banner cell 5, not 4.
            if (title_overlay[BANNER_CELLS * r + c] != ' ' && screen_cell(15 + c, 4 + r).kind == CELL_LEAD) cell = c + 1;
            int role = title_banner[r][cell] == ' ' ? ATTR_BANNER_EMPTY : ATTR_BANNER_FILLED;
            EXPECT_EQ(screen_cell(15 + c, 4 + r).attr, static_cast<uint16_t>(attr(role))) << r << " " << c;
        }
        // The banner fills columns 15 to 65 and rows 4 to 8; 14 and 66 are the cells just outside
        // it.
        EXPECT_EQ(screen_cell(14, 4 + r).attr, static_cast<uint16_t>(attr(ATTR_NORMAL))) << r;
        EXPECT_EQ(screen_cell(66, 4 + r).attr, static_cast<uint16_t>(attr(ATTR_NORMAL))) << r;
        EXPECT_EQ(screen_text(4 + r, 14, 80).substr(0, 1), " ");
    }
    // The checks above go through attr_table; these fixed values also catch a change in the table
    // itself.
    if (pc98()) {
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
    // Banner column 48 and row 1 of the overlay become screen column 15 + 48 = 63 and row 4 + 1 =
    // 5.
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
    // Three symbols of two bytes each. The \x01 of a filled cell must not reach the screen as a
    // character.
    EXPECT_EQ(symbols, 6);
}

TEST_P(TitleScreenTest, TitleLineAndAdvice) {
    show();
    EXPECT_TRUE(text_at(centred(texts.title_line), 9, texts.title_line, attr(ATTR_STAFF)));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(text_at(centred(texts.title_advice[i]), title_advice_rows[i], texts.title_advice[i], attr(ATTR_NORMAL)));
    if (&texts == &texts_japanese) {
        EXPECT_EQ(centred(texts.title_line), 14);
        // From the byte counts 42, 46, 48, 40 and 26: for the first, (82 - 42) / 2 = 20.
        const int columns[5] = {20, 18, 17, 21, 28};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(centred(texts.title_advice[i]), columns[i]) << i;
    }
    EXPECT_TRUE(no_cut_characters());
}

TEST_P(TitleScreenTest, NoticeLineSaysWhenThereIsNoSound) {
    show(false);
    EXPECT_TRUE(text_at(centred(texts.title_notice_silent), 10, texts.title_notice_silent, attr(ATTR_STAFF)));
    // "音声出力が見つかりません": starts with 音声.
    EXPECT_EQ(std::string(texts_japanese.title_notice_silent, 4), "\x89\xB9\x90\xBA");
}

TEST_P(TitleScreenTest, NoticeLineWithSound) {
    show(true);
    EXPECT_TRUE(text_at(centred(texts.title_notice_sound), 10, texts.title_notice_sound, attr(ATTR_STAFF)));
}

TEST_P(TitleScreenTest, OtherRowsStayBlankInTheNormalAttribute) {
    show();
    // The 13 rows that remain besides the banner (4 to 8), the title line (9), the notice (10) and
    // the advice (14, 16, 18, 20, 23).
    for (int r : {1, 2, 3, 11, 12, 13, 15, 17, 19, 21, 22, 24, 25})
        EXPECT_TRUE(text_at(1, r, std::string(80, ' '), attr(ATTR_NORMAL))) << r;
    // Around the centred lines too.
    const int start = centred(texts.title_line), end = start + static_cast<int>(std::strlen(texts.title_line));
    EXPECT_TRUE(text_at(1, 9, std::string(start - 1, ' '), attr(ATTR_NORMAL)));
    EXPECT_TRUE(text_at(end, 9, std::string(81 - end, ' '), attr(ATTR_NORMAL)));
    EXPECT_EQ(text_screen.attr, static_cast<uint16_t>(attr(ATTR_NORMAL)));
}

TEST_P(TitleScreenTest, ClearsThenPausesBeforeWaitingForOneKey) {
    host.key_now('q');  // typed before the title: thrown away
    show();
    EXPECT_GE(host.now_ms, 200u);
    EXPECT_EQ(host.redraw_waits, 1);
    // Both keys are gone: 'q' was dropped before the wait, and the 'x' from show() ended it.
    EXPECT_FALSE(host.queue().has_key());
}

TEST_P(TitleScreenTest, AKeyDuringThePauseDoesNotEndTheTitle) {
    // At 100 ms the key falls in the middle of the 200 ms pause.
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
    // Called directly, because show() would also script an 'x', and that could end the title in
    // place of the arrow key.
    show_title();
    EXPECT_EQ(host.redraw_waits, 1);
    EXPECT_TRUE(text_at(centred(texts.title_line), 9, texts.title_line, attr(ATTR_STAFF)));  // still on the screen
}

}  // namespace
