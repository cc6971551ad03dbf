/*
 * Runs the edit commands directly on the global song and checks the notes they leave. Usually
 * set_song builds a renumbered song, a command changes it at the cursor (transpose_song:
 * throughout), and the test reads note_table or takes the whole of it from song(). Pitch tells the
 * kind of an entry: 21 to 120 sounds, 0 is a rest, -1 ends the song, and lower values are repeat
 * marks, whose length is a span in notes, not ms. Some tests renumber again, since the commands
 * leave bounding and removing marks to that step.
 */
#include "song/edit_commands.h"

#include <gtest/gtest.h>

#include <vector>

#include "song/song_store.h"
#include "tests/song_setup.h"

namespace {

// Renumbering can alter the notes given: it bounds a mark's span by what stands before it and
// drops a mark with nothing to repeat.
void set_song(const std::vector<Note>& notes, int16_t at = 0) {
    reset_song_store();
    put_notes(notes);
    cursor = at;
    renumber_song();
}

// Runs to note_count inclusive, so a lost or moved end marker fails the comparison; its length is
// reported as 0 and so not checked.
std::vector<std::pair<int, int>> song() {
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i <= note_count; ++i) out.push_back({note_table[i].pitch, i < note_count ? note_table[i].length : 0});
    return out;
}

using Song = std::vector<std::pair<int, int>>;

TEST(ChangePitch, TableOfSteps) {
    // The columns are the results of +1, -1, +20 and -20. A sum in the gap from 1 to 20 becomes 21
    // on the way up and 0 on the way down: -3 + 20 = 17 gives 21, 40 - 20 = 20 gives 0. A sum of
    // -1 would be the end marker, so it becomes 0 going up and -2 going down.
    struct Case {
        int16_t before, a, z, A, Z;
    } cases[] = {
        {21, 22, 0, 41, 0},       {22, 23, 21, 42, 0},      {35, 36, 34, 55, 0},    {40, 41, 39, 60, 0},
        {41, 42, 40, 61, 21},     {60, 61, 59, 80, 40},     {100, 101, 99, 120, 80}, {101, 102, 100, 120, 81},
        {110, 111, 109, 120, 90}, {119, 120, 118, 120, 99}, {120, 120, 119, 120, 100}, {0, 21, -2, 21, -20},
        {-2, 0, -3, 21, -22},     {-3, -2, -4, 21, -23},    {-19, -18, -20, 21, -39}, {-20, -19, -21, 0, -40},
        {-21, -20, -22, 0, -41},  {-22, -21, -23, -2, -42}, {-50, -49, -51, -30, -70},
    };
    for (const Case& c : cases) {
        int16_t steps[] = {1, -1, 20, -20};
        int16_t want[] = {c.a, c.z, c.A, c.Z};
        for (int k = 0; k < 4; ++k) {
            // The note in front keeps a mark at index 1 from being removed by renumbering.
            set_song({{60, 480}, {c.before, 480}});
            cursor = 1;
            int16_t length = note_table[1].length;  // a mark's span is bounded by now
            change_pitch(steps[k]);
            EXPECT_EQ(note_table[1].pitch, want[k]) << "pitch " << c.before << " step " << steps[k];
            EXPECT_EQ(note_table[1].length, length);
        }
    }
}

TEST(ChangePitch, RepeatCountSaturatesAtTheBottom) {
    set_song({{60, 480}, {-32760, 1}}, 1);
    // -32760 - 20 is -32780, below the int16_t range, so the result must stop at -32768 and not
    // wrap to a positive pitch.
    change_pitch(-20);
    EXPECT_EQ(note_table[1].pitch, -32768);
    change_pitch(-1);
    EXPECT_EQ(note_table[1].pitch, -32768);
}

TEST(ChangeLength, TableOfSteps) {
    // Lengths such as 480 are rungs of a ladder: there only the sign of the step counts, and plus
    // means shorter, so +1 and +20 both give 360 and -1 and -20 give 720. Other lengths add the
    // step. A sum that lands on a rung goes one further, 50 - 20 = 30 to 29, and a negative sum
    // becomes 30.
    struct Case {
        int16_t before, s, x, S, X;
    } cases[] = {
        {1920, 1440, 1920, 1440, 1920}, {1440, 960, 1920, 960, 1920}, {480, 360, 720, 360, 720},
        {30, 0, 45, 0, 45},             {0, 1, 30, 20, 30},           {5, 6, 4, 25, 30},
        {10, 11, 9, 31, 30},            {29, 31, 28, 49, 9},          {50, 51, 49, 70, 29},
        {500, 501, 499, 520, 479},      {2000, 2001, 1999, 2020, 1980}, {479, 481, 478, 499, 459},
        {481, 482, 479, 501, 461},
    };
    for (const Case& c : cases) {
        int16_t steps[] = {1, -1, 20, -20};
        int16_t want[] = {c.s, c.x, c.S, c.X};
        for (int k = 0; k < 4; ++k) {
            for (int16_t pitch : {int16_t{64}, int16_t{0}}) {
                set_song({{pitch, c.before}});
                change_length(steps[k]);
                EXPECT_EQ(note_table[0].length, want[k]) << "length " << c.before << " step " << steps[k];
                EXPECT_EQ(note_table[0].pitch, pitch);
            }
        }
    }
}

TEST(ChangeLength, RepeatSpanStepsByTheStep) {
    struct Case {
        int16_t step, span;
    } cases[] = {{1, 4}, {-1, 2}, {20, 23}, {-20, -17}};
    for (const Case& c : cases) {
        set_song({{60, 480}, {62, 480}, {64, 480}, {-2, 3}}, 3);
        change_length(c.step);
        EXPECT_EQ(note_table[3].length, c.span);
        renumber_song();
        // Three notes precede the mark, so 4 and 23 come down to 3, -17 comes up to 1 and 2 stays.
        EXPECT_EQ(note_table[3].length, c.span < 1 ? 1 : c.span > 3 ? 3 : c.span);
    }
}

TEST(ChangeLength, SaturatesNearTheTop) {
    set_song({{60, 32760}});
    change_length(20);
    EXPECT_EQ(note_table[0].length, 32767);
    set_song({{60, 480}, {-2, 1}}, 1);
    note_table[1].length = 32760;  // as stepped up since the last renumbering
    change_length(20);
    EXPECT_EQ(note_table[1].length, 32767);
}

// The new note copies the one at the cursor, or is 60/480 when a mark or the end stands there, and
// the cursor stays on its index.
TEST(InsertNote, Cases) {
    set_song({});
    insert_note();
    EXPECT_EQ(song(), (Song{{60, 480}, {-1, 0}}));
    EXPECT_EQ(cursor, 0);
    insert_note();
    EXPECT_EQ(song(), (Song{{60, 480}, {60, 480}, {-1, 0}}));
    EXPECT_EQ(cursor, 0);

    set_song({{62, 240}});
    insert_note();
    EXPECT_EQ(song(), (Song{{62, 240}, {62, 240}, {-1, 0}}));

    set_song({{62, 240}, {64, 120}, {-2, 2}, {65, 480}}, 2);
    insert_note();
    EXPECT_EQ(song(), (Song{{62, 240}, {64, 120}, {60, 480}, {-2, 2}, {65, 480}, {-1, 0}}));
    EXPECT_EQ(cursor, 2);

    set_song({{62, 240}}, 1);
    insert_note();
    EXPECT_EQ(song(), (Song{{62, 240}, {60, 480}, {-1, 0}}));
    EXPECT_EQ(cursor, 1);
}

TEST(InsertNote, FullSongIsUnchanged) {
    std::vector<Note> full;
    for (int i = 0; i < MAX_NOTES; ++i) full.push_back({static_cast<int16_t>(21 + i % 100), 30});
    reset_song_store();
    put_notes(full);
    cursor = 10;
    insert_note();
    EXPECT_EQ(note_count, MAX_NOTES);
    // The end marker needs an entry of its own after the last note, even in a full song.
    EXPECT_EQ(note_table[MAX_NOTES].pitch, PITCH_END);
    EXPECT_EQ(note_table[10].pitch, 31);
}

TEST(ToggleRest, Cases) {
    set_song({{64, 240}, {0, 120}, {60, 480}, {-3, 1}});
    toggle_rest();
    EXPECT_EQ(note_table[0].pitch, 0);
    EXPECT_EQ(note_table[0].length, 240);
    toggle_rest();
    EXPECT_EQ(note_table[0].pitch, 60);  // not 64
    cursor = 1;
    toggle_rest();
    EXPECT_EQ(note_table[1].pitch, 60);
    EXPECT_EQ(note_table[1].length, 120);
    cursor = 3;
    toggle_rest();
    EXPECT_EQ(note_table[3].pitch, 0);
    EXPECT_EQ(note_table[3].length, 1);  // the former span, as ms
}

TEST(EditCommands, EndPositionAndEmptySongChangeNothing) {
    for (auto notes : {std::vector<Note>{}, std::vector<Note>{{60, 480}, {-2, 1}}}) {
        set_song(notes, static_cast<int16_t>(notes.size()));
        Song before = song();
        change_pitch(1);
        change_pitch(-20);
        toggle_rest();
        change_length(1);
        change_length(-1);
        delete_note(cursor);
        // transpose_song ignores the cursor, so only an empty song leaves it nothing to move.
        if (notes.empty()) {
            transpose_song(1);
            transpose_song(-1);
        }
        EXPECT_EQ(song(), before);
    }
}

TEST(TransposeSong, MovesSoundingNotesOrNothing) {
    set_song({{60, 480}, {0, 480}, {119, 240}, {-2, 3}, {41, 30}});
    transpose_song(1);
    EXPECT_EQ(song(), (Song{{61, 480}, {0, 480}, {120, 240}, {-2, 3}, {42, 30}, {-1, 0}}));
    transpose_song(1);  // 120 would leave the range: nothing at all moves
    EXPECT_EQ(song(), (Song{{61, 480}, {0, 480}, {120, 240}, {-2, 3}, {42, 30}, {-1, 0}}));

    // 41 - 20 just reaches 21, the lowest sounding pitch; below, 40 - 20 = 20 misses it and holds
    // the 60 back too.
    set_song({{41, 480}, {60, 480}});
    transpose_song(-20);
    EXPECT_EQ(song(), (Song{{21, 480}, {40, 480}, {-1, 0}}));
    set_song({{40, 480}, {60, 480}});
    transpose_song(-20);
    EXPECT_EQ(song(), (Song{{40, 480}, {60, 480}, {-1, 0}}));
}

TEST(EditCommands, RestBecomingMarkAtTheStartIsRemovedByRenumbering) {
    // A rest at index 0 stepped down becomes a mark that cannot be played.
    set_song({{0, 480}, {-2, 1}, {62, 480}});
    // (the mark at 1 had span 1 over the rest)
    change_pitch(-1);
    renumber_song();
    EXPECT_EQ(song(), (Song{{62, 480}, {-1, 0}}));

    // Before another mark, not at index 0: the new mark stays, the old one goes.
    set_song({{60, 480}, {0, 480}, {-2, 2}, {62, 480}}, 1);
    // The rest's 480 ms turns into a span of 480, which renumbering cuts to 1, for the single note
    // before it.
    change_pitch(-1);
    renumber_song();
    EXPECT_EQ(song(), (Song{{60, 480}, {-2, 1}, {62, 480}, {-1, 0}}));
}

TEST(EditCommands, MarkBecomingRestTakesSpanAsLength) {
    set_song({{60, 480}, {62, 480}, {64, 480}, {65, 480}, {-2, 4}}, 4);
    change_pitch(1);
    EXPECT_EQ(note_table[4].pitch, 0);
    EXPECT_EQ(note_table[4].length, 4);
}

}  // namespace
