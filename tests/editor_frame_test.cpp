#include "screen/editor_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/note_columns.h"
#include "screen_reading.h"

namespace {

enum RowKind { BLANK, STAFF_LINE, LEDGER_LINE };

// Runs once as DOS/V and once as PC-98.
class EditorFrameTest : public ::testing::TestWithParam<bool> {
protected:
    ProgramScreen machine{GetParam()};

    static int16_t attr(int role) { return attr_table[role]; }
    bool pc98() const { return GetParam(); }
    // The heavy and light rule characters of this machine.
    std::string heavy() const { return pc98() ? "\x86\xA3" : "\x84\xAA"; }
    std::string light() const { return pc98() ? "\x86\xA2" : "\x84\x9F"; }
    // The bar-line glyph of a staff row: top, space, inner line, bottom.
    std::string glyph(int staff_row) const {
        if (staff_row == 0) return pc98() ? "\x86\xD1" : "\x84\xB6";
        if (staff_row == 8) return pc98() ? "\x86\xD9" : "\x84\xB8";
        if (staff_row % 2) return pc98() ? "\x86\xA4" : "\x84\xA0";
        return pc98() ? "\x86\xE1" : "\x84\xB9";
    }

    // What a row of columns 1-70 holds, told by its first character: a
    // staff space and a blank row look alike but for bar lines.
    RowKind kind_of(int row) {
        std::string left = screen_text(row, 1, 2);
        if (left == heavy()) return STAFF_LINE;
        if (left == light()) return LEDGER_LINE;
        return BLANK;
    }

    // Columns of the bar lines on a row: every pair at 6k + 7 that is a glyph.
    std::vector<int> bar_columns(int row) {
        std::vector<int> found;
        for (int k = 0; k < NOTE_SLOTS; ++k) {
            int c = 6 * k + 7;
            std::string cell = screen_text(row, c, c + 1);
            if (cell != heavy() && cell != light() && cell != "  ") found.push_back(c);
        }
        return found;
    }

    // The staff row that screen row y shows at the current offset, or -1.
    static int staff_row_on(int y) {
        int upper = y - 2 + staff_offset, lower = y - 14 + staff_offset;
        if (y > 23) return -1;
        return upper >= 0 && upper <= 8 ? upper : lower >= 0 && lower <= 8 ? lower : -1;
    }

    // Checks the rows of a drawing without bar lines against the staff rows
    // they should show at the current staff_offset.
    void expect_staves(const char* what) {
        for (int y = 1; y <= 23; ++y) {
            bool staff = staff_row_on(y) >= 0;
            RowKind want = y % 2 ? BLANK : staff ? STAFF_LINE : LEDGER_LINE;
            EXPECT_EQ(kind_of(y), want) << what << " row " << y;
            if (want == STAFF_LINE) {
                EXPECT_TRUE(text_at(1, y, repeated(heavy().c_str(), 35), attr(ATTR_STAFF))) << y;
            }
            if (want == LEDGER_LINE) {
                EXPECT_TRUE(text_at(1, y, repeated(light().c_str(), 35), attr(ATTR_NORMAL))) << y;
            }
            if (want == BLANK) {
                EXPECT_TRUE(text_at(1, y, std::string(70, ' '), attr(ATTR_NORMAL))) << y;
            }
        }
        for (int y = 24; y <= 25; ++y) EXPECT_EQ(kind_of(y), BLANK) << what << " row " << y;
    }
};

INSTANTIATE_TEST_SUITE_P(Machines, EditorFrameTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Pc98" : "Dosv"; });

TEST_P(EditorFrameTest, HelpPanelFillsColumns71To80) {
    draw_help_panel();
    for (int r = 1; r <= 25; ++r) EXPECT_TRUE(text_at(71, r, help_lines[r - 1], attr(ATTR_PANEL))) << r;
    EXPECT_EQ(text_screen.attr, static_cast<uint16_t>(attr(ATTR_NORMAL)));
    // Writing the bottom-right cell did not scroll: row 1 still holds line 0.
    EXPECT_TRUE(text_at(71, 1, help_lines[0], attr(ATTR_PANEL)));
    EXPECT_TRUE(no_cut_characters());
}

TEST_P(EditorFrameTest, EmptySong) {
    draw_help_panel();
    redraw_editor(0);
    expect_staves("empty song");
    for (int y = 1; y <= 23; ++y) EXPECT_TRUE(bar_columns(y).empty()) << y;
    EXPECT_TRUE(text_at(1, 24, std::string(70, ' '), attr(ATTR_NORMAL)));
    EXPECT_TRUE(text_at(1, 25, std::string(70, ' '), attr(ATTR_NORMAL)));
    // The status panel: measure length, measure, notes, position.
    EXPECT_TRUE(text_at(77, 21, "1920", attr(ATTR_PANEL)));
    EXPECT_TRUE(text_at(77, 22, "0001", attr(ATTR_PANEL)));
    EXPECT_TRUE(text_at(77, 23, "0000", attr(ATTR_PANEL)));
    EXPECT_TRUE(text_at(77, 24, "0001", attr(ATTR_PANEL)));
    // Their labels stay in front of them.
    EXPECT_TRUE(text_at(71, 21, std::string(help_lines[20], 6), attr(ATTR_PANEL)));
    EXPECT_EQ(text_screen.attr, static_cast<uint16_t>(attr(ATTR_NORMAL)));
}

TEST_P(EditorFrameTest, StaffRowsFollowTheScroll) {
    for (int16_t offset = -24; offset <= 12; offset = static_cast<int16_t>(offset + 2)) {
        staff_offset = offset;
        redraw_editor(0);
        expect_staves(("offset " + std::to_string(offset)).c_str());
    }
}

TEST_P(EditorFrameTest, ScrollEdgeCases) {
    staff_offset = 12;  // upper staff gone, lower staff on rows 2-10
    redraw_editor(0);
    for (int y = 2; y <= 10; y += 2) EXPECT_EQ(kind_of(y), STAFF_LINE) << y;
    for (int y = 12; y <= 22; y += 2) EXPECT_EQ(kind_of(y), LEDGER_LINE) << y;
    staff_offset = -24;  // both below row 23
    redraw_editor(0);
    for (int y = 2; y <= 22; y += 2) EXPECT_EQ(kind_of(y), LEDGER_LINE) << y;
    for (int y = 1; y <= 23; y += 2) EXPECT_EQ(kind_of(y), BLANK) << y;
    staff_offset = -8;  // lower staff's top line on row 22, first space on 23
    redraw_editor(0);
    EXPECT_EQ(kind_of(22), STAFF_LINE);
    EXPECT_EQ(kind_of(23), BLANK);  // a space with no bar line is blank
    EXPECT_EQ(kind_of(24), BLANK);
}

TEST_P(EditorFrameTest, FourNotesWithOneBarLine) {
    measure_length = 960;
    set_song({{60, 480}, {62, 480}, {64, 480}, {65, 480}});
    ASSERT_EQ(note_info[2].measure, 2);
    for (int16_t offset = -24; offset <= 12; offset = static_cast<int16_t>(offset + 2)) {
        staff_offset = offset;
        redraw_editor(1);
        // Slots 4 to 7 hold the notes.
        for (int k = 0; k < NOTE_SLOTS; ++k) {
            bool filled = k >= 4 && k <= 7;
            EXPECT_EQ(screen_text(24, 6 * k + 4, 6 * k + 5) != "  ", filled) << k;
        }
        // One bar line, after slot 5, on every staff row on screen, with the
        // glyph of its staff row; none elsewhere.
        for (int y = 1; y <= 25; ++y) {
            int staff_row = staff_row_on(y);
            if (staff_row < 0) {
                EXPECT_TRUE(bar_columns(y).empty()) << "offset " << offset << " row " << y;
                continue;
            }
            EXPECT_EQ(bar_columns(y), std::vector<int>{37}) << "offset " << offset << " row " << y;
            EXPECT_TRUE(text_at(37, y, glyph(staff_row), attr(ATTR_STAFF))) << "offset " << offset << " row " << y;
        }
        EXPECT_TRUE(no_cut_characters()) << offset;
    }
}

TEST_P(EditorFrameTest, BarLinesAroundRepeatMarksAndAtTheWindowEdges) {
    // Measures 1 1 0 1 2 2 3 ...: a repeat mark stands between two bar lines.
    set_song({{60, 480}, {62, 480}, {-2, 2}, {64, 960}, {65, 960}, {67, 1920}, {69, 1920}, {71, 1920}, {72, 1920},
              {74, 1920}, {76, 1920}, {77, 1920}});
    redraw_editor(5);  // slots 0..10 hold notes 0..10
    EXPECT_EQ(bar_columns(2), (std::vector<int>{13, 19, 25, 37, 43, 49, 55, 61, 67})) << "row 2";
    // The bar after slot 10 marks that the off-screen note 11 starts a measure.
    EXPECT_TRUE(text_at(67, 2, glyph(0), attr(ATTR_STAFF)));
    // The last note has no bar line after it.
    redraw_editor(12);  // the end position: slot 4 holds note 11
    EXPECT_TRUE(text_at(31, 2, heavy(), attr(ATTR_STAFF)));
    EXPECT_TRUE(text_at(25, 2, glyph(0), attr(ATTR_STAFF)));
    EXPECT_TRUE(no_cut_characters());
}

TEST_P(EditorFrameTest, ASongOfOneNoteHasNoBarLines) {
    set_song({{60, 4000}});
    for (int16_t position : {0, 1}) {
        redraw_editor(position);
        for (int y = 1; y <= 23; ++y) EXPECT_TRUE(bar_columns(y).empty()) << position << " " << y;
    }
}

TEST_P(EditorFrameTest, PositionZeroAndTheEndPosition) {
    set_song({{60, 480}, {62, 480}, {64, 480}});
    redraw_editor(0);
    EXPECT_EQ(screen_text(24, 1, 32), std::string(32, ' '));
    EXPECT_TRUE(text_at(34, 24, "60", attr(ATTR_CURSOR)));
    EXPECT_TRUE(text_at(77, 24, "0001", attr(ATTR_PANEL)));
    EXPECT_TRUE(text_at(77, 23, "0003", attr(ATTR_PANEL)));
    redraw_editor(3);
    EXPECT_EQ(screen_text(24, 33, 70), std::string(38, ' '));
    EXPECT_EQ(screen_text(25, 33, 70), std::string(38, ' '));
    EXPECT_TRUE(text_at(28, 24, "64", attr(ATTR_NOTE)));
    EXPECT_TRUE(text_at(77, 24, "0004", attr(ATTR_PANEL)));
}

TEST_P(EditorFrameTest, MeasureItemShowsTheMeasureOfTheNoteAtThePosition) {
    set_song({{60, 1920}, {-2, 1}, {62, 960}, {64, 960}, {65, 480}});
    struct Case {
        int16_t position;
        const char* shown;
    };
    for (Case c : {Case{0, "0001"}, {1, "0000"}, {2, "0002"}, {3, "0002"}, {4, "0003"}}) {
        redraw_editor(c.position);
        EXPECT_TRUE(text_at(77, 22, c.shown, attr(ATTR_PANEL))) << c.position;
    }
}

TEST_P(EditorFrameTest, MeasureItemAtTheEndPositionIsWhereANewNoteWouldBegin) {
    struct Case {
        const char* what;
        std::vector<Note> notes;
        int16_t measure_length;
        const char* shown;
    };
    const Case cases[] = {
        {"empty song", {}, 1920, "0001"},
        {"last note leaves its measure open", {{60, 480}, {62, 480}}, 1920, "0001"},
        {"last note closes its measure", {{60, 960}, {62, 960}}, 1920, "0002"},
        {"last note passes the bar", {{60, 1440}, {62, 960}}, 1920, "0002"},
        {"a note longer than a measure closes one", {{60, 4000}}, 1920, "0002"},
        {"a repeat mark after the closing note", {{60, 1920}, {-2, 1}}, 1920, "0002"},
        {"a repeat mark after an open measure", {{60, 480}, {0, 480}, {-2, 2}}, 1920, "0001"},
        {"a rest closes a measure too", {{60, 480}, {0, 480}}, 960, "0002"},
        {"a note of 0 ms closes nothing", {{60, 0}}, 1, "0001"},
        {"measure length 1", {{60, 1}, {60, 1}, {60, 1}}, 1, "0004"},
    };
    for (const Case& c : cases) {
        reset_song_store();
        song_store_assign(c.notes, c.measure_length);
        // Whatever an earlier song left at the end index is not shown.
        note_info[note_count].measure = 77;
        renumber_song();
        redraw_editor(note_count);
        EXPECT_TRUE(text_at(77, 22, c.shown, attr(ATTR_PANEL))) << c.what;
    }
}

TEST_P(EditorFrameTest, StatusValuesEndAtColumn80) {
    song_store_assign(std::vector<Note>(MAX_NOTES, Note{60, 3840}), 3840);
    renumber_song();
    draw_help_panel();
    redraw_editor(MAX_NOTES);
    EXPECT_TRUE(text_at(77, 21, "3840", attr(ATTR_PANEL)));
    EXPECT_TRUE(text_at(77, 22, "6001", attr(ATTR_PANEL)));
    EXPECT_TRUE(text_at(77, 23, "6000", attr(ATTR_PANEL)));
    EXPECT_TRUE(text_at(77, 24, "6001", attr(ATTR_PANEL)));
    EXPECT_TRUE(text_at(71, 22, std::string(help_lines[21], 6), attr(ATTR_PANEL)));
}

TEST_P(EditorFrameTest, EachRedrawReplacesColumns1To70Whole) {
    // Whatever an earlier drawing left, a redraw shows exactly what it shows
    // on a clean screen.
    set_song({{60, 480}, {0, 720}, {-2, 2}, {80, 45}, {41, 1920}, {63, 360}, {66, 240}});
    staff_offset = 4;
    redraw_editor(3);
    staff_offset = -6;
    set_song({{72, 960}, {55, 480}});
    redraw_editor(1);
    std::string drawn[26];
    for (int y = 1; y <= 25; ++y) drawn[y] = screen_text(y, 1, 70);
    screen_clear(0x0007);
    con_set_attr(attr(ATTR_NORMAL));
    redraw_editor(1);
    for (int y = 1; y <= 25; ++y) EXPECT_EQ(screen_text(y, 1, 70), drawn[y]) << y;
}

TEST_P(EditorFrameTest, NoDoubleWidthCharacterIsEverCut) {
    const std::vector<std::vector<Note>> songs = {
        {},
        {{60, 480}},
        {{60, 480}, {61, 720}, {0, 240}, {-2, 3}, {66, 360}, {68, 1440}, {0, 1000}, {-4, 2}, {70, 45}, {80, 1920},
         {41, 30}, {21, 60}, {120, 90}, {99, 180}, {0, 0}, {75, 500}},
        {{0, 480}, {0, 480}, {0, 480}, {-2, 2}, {0, 1920}, {-3, 1}, {62, 1920}, {63, 960}, {64, 960}},
    };
    for (const auto& song : songs) {
        reset_song_store();
        song_store_assign(song, 960);
        renumber_song();
        for (int16_t offset = -24; offset <= 12; offset = static_cast<int16_t>(offset + 2)) {
            staff_offset = offset;
            for (int16_t position = 0; position <= note_count; ++position) {
                draw_help_panel();
                redraw_editor(position);
                ASSERT_TRUE(no_cut_characters()) << "song of " << note_count << " offset " << offset << " position "
                                                 << position;
                // Rules and bar lines start at odd columns.
                for (int y = 1; y <= 25; ++y)
                    for (int c = 2; c <= 70; c += 2) {
                        const Cell& cell = screen_cell(c, y);
                        ASSERT_FALSE(cell.kind == CELL_LEAD && (cell.byte == 0x84 || cell.byte == 0x86))
                            << c << " " << y;
                    }
            }
        }
    }
}

}  // namespace
