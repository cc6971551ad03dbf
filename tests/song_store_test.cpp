/*
 * Checks the song store by laying notes straight into its global table, calling one of its
 * functions and reading the same globals back. The store is shared by the tests, so set_song
 * resets it first; a test that wants another cursor or measure_length sets it after that call, or
 * the reset would undo it. Laying notes does not fill note_info, so renumber_song has to run
 * before expect_song compares measures and length classes. Measures count from 1 and are 1920 long
 * unless a test changes that.
 */
#include "song/song_store.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/song_setup.h"

namespace {

// The reset comes first because it empties the song; the other way round it would wipe the notes
// just put in. It also brings the cursor back to 0 and measure_length to 1920.
void set_song(const std::vector<Note>& notes) {
    reset_song_store();
    put_notes(notes);
}

// A repeat mark is expected with measure 0 and class -1, a note or rest with the measure it begins
// in.
struct Expected {
    int16_t pitch, length, measure, length_class;  // class -1: not checked
};

void expect_song(const std::vector<Expected>& expected) {
    // A wrong count ends this helper before the loop compares entries that are not part of the
    // song. It ends only the helper; the calling test goes on.
    ASSERT_EQ(note_count, static_cast<int16_t>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        // Adds the index to the message of a failure below, which would otherwise not tell which
        // note differs.
        SCOPED_TRACE(i);
        EXPECT_EQ(note_table[i].pitch, expected[i].pitch);
        EXPECT_EQ(note_table[i].length, expected[i].length);
        EXPECT_EQ(note_info[i].measure, expected[i].measure);
        if (expected[i].length_class >= 0) {
            EXPECT_EQ(note_info[i].length_class, expected[i].length_class);
        }
    }
    EXPECT_EQ(note_table[note_count].pitch, PITCH_END);
}

// The value is changed in place, and the result is the stored value minus the old one, not the
// delta asked for: 3830 + 20 is cut to 3840 and returns 10. A delta of 0 still pulls a value into
// range, as -3 in 1..3 becomes 1 and returns 4.
TEST(ClampStep, StoresClampedValueAndReturnsChange) {
    struct Case {
        int16_t value, lo, hi, delta, stored, returned;
    } cases[] = {
        {5, 1, 0, 0, 0, -5},           // hi below lo: hi wins
        {3840, 1, 3840, 1, 3840, 0},   // at the bound, pointing outwards
        {1, 1, 3840, -1, 1, 0},
        {3830, 1, 3840, 20, 3840, 10},
        {15, 1, 3840, -20, 1, -14},
        {0, -24, 12, -2, -2, -2},
        {7, 0, 9, 10, 9, 2},
        {-3, 1, 3, 0, 1, 4},
        {32767, -32768, 32767, 20, 32767, 0},   // no 16-bit wrap
        {-32768, -32768, 32767, -20, -32768, 0},
    };
    for (const Case& c : cases) {
        // clamp_step writes to its first argument, so it gets a copy and the case keeps its
        // starting value for the failure message.
        int16_t v = c.value;
        EXPECT_EQ(clamp_step(v, c.lo, c.hi, c.delta), c.returned) << c.value << " " << c.delta;
        EXPECT_EQ(v, c.stored) << c.value << " " << c.delta;
    }
}

TEST(DeleteNote, RemovesAndMovesTheEndMark) {
    set_song({{60, 480}, {62, 240}, {64, 120}});
    cursor = 2;
    delete_note(2);
    EXPECT_EQ(note_count, 2);
    EXPECT_EQ(note_table[2].pitch, PITCH_END);
    EXPECT_EQ(cursor, 2);  // now the end position
    // Removing the first of two notes moves the other down to index 0 and the end mark from 2 to
    // 1.
    delete_note(0);
    ASSERT_EQ(note_count, 1);
    EXPECT_EQ(note_table[0].pitch, 62);
    EXPECT_EQ(note_table[1].pitch, PITCH_END);
    delete_note(1);  // the end position: nothing
    EXPECT_EQ(note_count, 1);
}

// Index 0 is already the end position here, so the count must stay 0 and not become -1.
// Renumbering must cope with a song that is only an end mark.
TEST(DeleteNote, EmptySongIsUnchanged) {
    set_song({});
    delete_note(0);
    EXPECT_EQ(note_count, 0);
    EXPECT_EQ(note_table[0].pitch, PITCH_END);
    renumber_song();
    EXPECT_EQ(note_count, 0);
}

// A note belongs to the measure it begins in. Note 64 begins at 960 and runs to 2400, so it stays
// in measure 1 and leaves 480 used in measure 2. Notes 65 and 67 then fill that to 1920, the mark
// takes no time, and the rest begins measure 3.
TEST(RenumberSong, WorkedExampleOne) {
    set_song({{60, 480}, {62, 480}, {64, 1440}, {65, 480}, {67, 960}, {-2, 5}, {0, 480}, {72, 1920}});
    renumber_song();
    expect_song({{60, 480, 1, 5},
                 {62, 480, 1, 5},
                 {64, 1440, 1, 2},
                 {65, 480, 2, 5},
                 {67, 960, 2, 3},
                 {-2, 5, 0, -1},
                 {0, 480, 3, 5},
                 {72, 1920, 3, 1}});
}

// The mark at index 0 has nothing before it and goes. The span of 9 is cut to the two notes before
// it, the 3 to the one note since the previous mark, and the last mark goes because it directly
// follows another.
TEST(RenumberSong, WorkedExampleTwoRepairsRepeatMarks) {
    set_song({{-3, 4}, {60, 480}, {62, 480}, {-2, 9}, {64, 480}, {-4, 3}, {-2, 1}, {65, 480}});
    cursor = 7;
    renumber_song();
    expect_song({{60, 480, 1, 5}, {62, 480, 1, 5}, {-2, 2, 0, -1}, {64, 480, 1, 5}, {-4, 1, 0, -1}, {65, 480, 1, 5}});
    // Two marks were removed, so 7 now lies beyond the note_count of 6; a caller that needs the
    // cursor inside the song has to bring it back itself.
    EXPECT_EQ(cursor, 7);  // renumbering never moves the cursor
}

// Only an exact length has a class of its own. Anything else gets 14, even 500, which is close to
// 480, and 0.
TEST(RenumberSong, LengthClasses) {
    struct Case {
        int16_t length, length_class;
    } cases[] = {{1920, 1}, {1440, 2}, {960, 3}, {720, 4}, {480, 5}, {360, 6}, {240, 7}, {180, 8},
                 {120, 9},  {90, 10},  {60, 11},  {45, 12},  {30, 13},  {0, 14},  {500, 14}, {2000, 14}};
    std::vector<Note> notes;
    for (const Case& c : cases) notes.push_back({60, c.length});
    set_song(notes);
    renumber_song();
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(note_info[i].length_class, cases[i].length_class) << cases[i].length;
}

// The mark stands at index 3 with no earlier mark, so its span may be 1..3: 0 and -7 rise to 1,
// 100 falls to 3, and 2 and 3 stay.
TEST(RenumberSong, RepeatSpanBounds) {
    struct Case {
        int16_t span_before, span_after;
    } cases[] = {{0, 1}, {-7, 1}, {100, 3}, {2, 2}, {3, 3}};
    for (const Case& c : cases) {
        set_song({{60, 480}, {62, 480}, {64, 480}, {-2, c.span_before}, {65, 480}});
        renumber_song();
        ASSERT_EQ(note_count, 5);
        EXPECT_EQ(note_table[3].length, c.span_after) << c.span_before;
    }
}

TEST(RenumberSong, MarkAtIndexZeroIsRemoved) {
    set_song({{-2, 3}, {60, 480}});
    renumber_song();
    expect_song({{60, 480, 1, 5}});
}

TEST(RenumberSong, NeighbouringMarks) {
    set_song({{60, 480}, {-2, 1}, {-3, 1}, {62, 480}});
    renumber_song();
    expect_song({{60, 480, 1, 5}, {-2, 1, 0, -1}, {62, 480, 1, 5}});

    // Three in a row: the second goes, then the third stands after the first.
    set_song({{60, 480}, {-2, 1}, {-3, 1}, {-4, 1}, {62, 480}});
    renumber_song();
    expect_song({{60, 480, 1, 5}, {-2, 1, 0, -1}, {62, 480, 1, 5}});
}

// The marks stand d places apart with d - 1 notes between them, and the span of 50 is cut to just
// those notes. At d = 3 the marks are at 1 and 4 and the span becomes 2. The loop starts at 2
// because neighbouring marks leave no span at all.
TEST(RenumberSong, SpanStopsAfterEarlierMark) {
    for (int d = 2; d <= 4; ++d) {
        std::vector<Note> notes = {{60, 480}, {-2, 1}};
        for (int k = 0; k < d - 1; ++k) notes.push_back({62, 480});
        notes.push_back({-3, 50});
        set_song(notes);
        renumber_song();
        EXPECT_EQ(note_table[notes.size() - 1].length, d - 1) << d;
    }
}

TEST(RenumberSong, MeasureLengthOne) {
    set_song({{60, 1}, {62, 5}, {64, 0}, {65, 2}, {67, 1}});
    // Each note of length 1 or more now closes a measure, but raises the number by one only, even
    // at length 5. The note of length 0 closes none, so 65 shares measure 3 with it.
    measure_length = 1;
    renumber_song();
    expect_song({{60, 1, 1, 14}, {62, 5, 2, 14}, {64, 0, 3, 14}, {65, 2, 3, 14}, {67, 1, 4, 14}});
}

TEST(RenumberSong, LongNoteClosesOneMeasureOnly) {
    set_song({{60, 4000}, {62, 1760}, {64, 480}});
    renumber_song();
    // 4000 leaves 160 ms of measure 2 used; 1760 more fills it exactly.
    expect_song({{60, 4000, 1, 14}, {62, 1760, 2, 14}, {64, 480, 3, 5}});
}

TEST(RenumberSong, HugeLengthsSaturateTheRunningSum) {
    set_song({{60, 32767}, {62, 32767}, {64, 480}, {65, 480}});
    measure_length = 3840;
    renumber_song();
    // 32767 mod 3840 = 1967; 1967 + 32767 saturates to 32767 -> 1967 again.
    expect_song({{60, 32767, 1, 14}, {62, 32767, 2, 14}, {64, 480, 3, 5}, {65, 480, 3, 5}});
}

TEST(RenumberSong, MeasureLengthChangesMeasuresOnly) {
    set_song({{60, 480}, {62, 480}, {64, 480}, {65, 480}});
    measure_length = 960;
    renumber_song();
    expect_song({{60, 480, 1, 5}, {62, 480, 1, 5}, {64, 480, 2, 5}, {65, 480, 2, 5}});
    measure_length = 480;
    // Renumbers the same notes again without a reset, so measures left from the first pass must be
    // overwritten.
    renumber_song();
    expect_song({{60, 480, 1, 5}, {62, 480, 2, 5}, {64, 480, 3, 5}, {65, 480, 4, 5}});
}

TEST(ResetSongStore, IsTheEmptySongAtStartUp) {
    set_song({{60, 480}});
    // These globals are moved off their starting values first, so that the checks below cannot
    // pass without the reset.
    cursor = 1;
    staff_offset = 4;
    measure_length = 100;
    reset_song_store();
    EXPECT_EQ(note_count, 0);
    EXPECT_EQ(note_table[0].pitch, PITCH_END);
    EXPECT_EQ(cursor, 0);
    EXPECT_EQ(staff_offset, 0);
    EXPECT_EQ(measure_length, 1920);
}

}  // namespace

namespace {

// In the last case the final note begins at 480 in measure 3 and runs to 2400, past 1920, so an
// appended note would begin in measure 4.
TEST(RenumberSong, EndMeasureIsWhereAnAppendedNoteWouldBegin) {
    struct Case {
        std::vector<Note> notes;
        int16_t end_measure;
    } cases[] = {
        {{}, 1},
        {{{60, 480}}, 1},
        {{{60, 1920}}, 2},                              // the last note closed its measure
        {{{60, 1440}, {62, 480}, {-2, 2}}, 2},          // a mark takes no time
        {{{60, 480}, {62, 480}, {64, 1440}, {65, 480}, {67, 960}, {-2, 5}, {0, 480}, {72, 1920}}, 4},
    };
    for (const Case& c : cases) {
        set_song(c.notes);
        renumber_song();
        EXPECT_EQ(end_measure, c.end_measure) << c.notes.size();
    }
}

}  // namespace
