#include <gtest/gtest.h>

#include <vector>

#include "app/zimbela_main.h"
#include "console/console.h"
#include "tests/scripted_host.h"
#include "console/text_screen.h"
#include "screen/machine_profile.h"
#include "song/song_store.h"
#include "tests/scratch_directory.h"

namespace {

// What the program looked like each time it waited for a key.
struct Turn {
    int16_t measure_length, staff_offset, cursor, note_count;
    bool renumbered;  // the turn before this wait renumbered
    bool redrawn;     // ... and drew the editor over the marker cell
    bool editor_shown;  // help panel and top staff line on the screen
    std::vector<Note> notes;
};

// A test host that records a Turn at every wait. To see whether a turn
// renumbered, each wait spoils note_info[0]; renumbering rewrites it.
class LoopHost : public ScriptedHost {
public:
    explicit LoopHost(bool pc98 = false) : ScriptedHost(pc98) {
        reset_machine_profile();
        reset_song_store();
    }
    void wait_key() override {
        bool renumbered = note_count > 0 && note_info[0].measure != SPOILED;
        bool redrawn = screen_cell(1, 1).byte != MARKER;
        bool editor_shown = screen_cell(71, 1).attr == attr_table[ATTR_PANEL] && screen_pair_at(1, 2);
        turns.push_back({measure_length, staff_offset, cursor, note_count, renumbered, redrawn, editor_shown,
                         std::vector<Note>(note_table, note_table + note_count)});
        note_info[0].measure = SPOILED;
        // A marker in the staff area: every redraw of the editor covers it.
        text_screen.cells[0][0].byte = MARKER;
        ScriptedHost::wait_key();
    }
    // Runs the program: one key for the title, then the given keys. The turn
    // list then holds the state after the title (index 0, before the first
    // key of the loop) and after each key.
    int run() {
        int rc = zimbela_main();
        turns.erase(turns.begin());  // the title's wait
        return rc;
    }
    // Where the program finds no song file and leaves its recovery file.
    ScratchDirectory dir;
    static constexpr int16_t SPOILED = -999;
    static constexpr uint8_t MARKER = '@';
    std::vector<Turn> turns;
};

// A host whose song has notes before the loop starts: '+' presses add
// notes 60/480, so tests script them first.
void add_notes(LoopHost& host, int count) {
    for (int i = 0; i < count; ++i) host.key('+');
}

TEST(CommandLoop, FirstTurnDrawsAndStartsOnTheEmptySong) {
    LoopHost host;
    host.key(' ');  // title
    host.key('+');
    host.key('q');
    host.run();
    ASSERT_GE(host.turns.size(), 3u);
    EXPECT_EQ(host.turns[0].note_count, 0);
    // The editor is on the screen before the first key of the loop is read.
    EXPECT_TRUE(host.turns[0].editor_shown);
    EXPECT_EQ(host.turns[0].measure_length, 1920);
    EXPECT_EQ(host.turns[1].note_count, 1);
    EXPECT_TRUE(host.turns[1].renumbered);
    EXPECT_TRUE(host.turns[1].redrawn);
    EXPECT_FALSE(host.turns[2].renumbered);  // 'q' is no command
    EXPECT_FALSE(host.turns[2].redrawn);
}

TEST(CommandLoop, MeasureLengthBounds) {
    LoopHost host;
    host.key(' ');
    add_notes(host, 1);
    // 1920 + 96 x 20 = 3840, then h at the bound.
    for (int i = 0; i < 96; ++i) host.key('H');
    host.key('h');  // at 3840: nothing, no redraw
    host.key('n');
    host.key('h');
    host.key('n');
    host.run();
    const auto& t = host.turns;
    size_t at_top = 1 + 96;
    EXPECT_EQ(t[at_top].measure_length, 3840);
    EXPECT_TRUE(t[at_top].renumbered);
    EXPECT_EQ(t[at_top + 1].measure_length, 3840);
    EXPECT_FALSE(t[at_top + 1].renumbered);
    EXPECT_EQ(t[at_top + 2].measure_length, 3839);
    EXPECT_TRUE(t[at_top + 2].renumbered);
}

TEST(CommandLoop, MeasureLengthBottomAndTwentyFoldSteps) {
    LoopHost host;
    host.key(' ');
    add_notes(host, 1);
    for (int i = 0; i < 95; ++i) host.key('N');  // 1920 - 1900 = 20
    host.key('n');                               // 19
    host.keys("nnnn");                           // 15
    host.key('N');                               // 1
    host.key('n');                               // at 1: nothing
    host.key('H');                               // 21
    host.run();
    const auto& t = host.turns;
    EXPECT_EQ(t[96].measure_length, 20);
    EXPECT_EQ(t[97].measure_length, 19);
    EXPECT_EQ(t[101].measure_length, 15);
    EXPECT_EQ(t[102].measure_length, 1);
    EXPECT_EQ(t[103].measure_length, 1);
    EXPECT_FALSE(t[103].renumbered);
    EXPECT_EQ(t[104].measure_length, 21);
}

TEST(CommandLoop, StaffScrollBounds) {
    LoopHost host;
    host.key(' ');
    add_notes(host, 1);
    for (int i = 0; i < 6; ++i) host.key(NamedKey::Down);  // 0 .. 12
    host.key(NamedKey::Down);                              // at 12
    for (int i = 0; i < 18; ++i) host.key(NamedKey::Up);   // 12 .. -24
    host.key(NamedKey::Up);                                // at -24
    host.run();
    const auto& t = host.turns;
    EXPECT_EQ(t[7].staff_offset, 12);
    EXPECT_EQ(t[8].staff_offset, 12);
    EXPECT_FALSE(t[8].renumbered);
    EXPECT_EQ(t[9].staff_offset, 10);
    EXPECT_TRUE(t[9].renumbered);
    EXPECT_EQ(t[26].staff_offset, -24);
    EXPECT_EQ(t[27].staff_offset, -24);
    EXPECT_FALSE(t[27].renumbered);
}

TEST(CommandLoop, CursorSteps) {
    LoopHost host;
    host.key(' ');
    add_notes(host, 12);  // cursor stays on 0
    host.key('*');        // 10
    host.key('*');        // 12 (the end position)
    host.key(NamedKey::Right);  // at the end: nothing
    host.key(NamedKey::Left);   // 11
    host.key('/');              // 1
    host.key('/');              // 0
    host.key(NamedKey::Left);   // at 0: nothing
    host.run();
    const auto& t = host.turns;
    EXPECT_EQ(t[12].cursor, 0);
    EXPECT_EQ(t[13].cursor, 10);
    EXPECT_EQ(t[14].cursor, 12);
    EXPECT_EQ(t[15].cursor, 12);
    EXPECT_FALSE(t[15].renumbered);
    EXPECT_FALSE(t[15].redrawn);
    EXPECT_TRUE(t[16].redrawn);
    EXPECT_EQ(t[16].cursor, 11);
    EXPECT_EQ(t[17].cursor, 1);
    EXPECT_EQ(t[18].cursor, 0);
    EXPECT_EQ(t[19].cursor, 0);
    EXPECT_FALSE(t[19].renumbered);
}

TEST(CommandLoop, CommandKeyRedrawsEvenWhenNothingChanged) {
    LoopHost host;
    host.key(' ');
    add_notes(host, 2);
    host.key('*');  // the end position
    host.key('-');  // nothing to delete, but a command key
    host.keys("Qq#");
    host.key(NamedKey::F5);
    host.run();
    const auto& t = host.turns;
    EXPECT_EQ(t[4].note_count, 2);
    EXPECT_TRUE(t[4].renumbered);
    EXPECT_TRUE(t[4].redrawn);
    for (size_t i = 5; i <= 8; ++i) {
        EXPECT_FALSE(t[i].renumbered) << i;
        EXPECT_FALSE(t[i].redrawn) << i;
    }
}

TEST(CommandLoop, UpperCaseLettersStepByTwenty) {
    LoopHost host;
    host.key(' ');
    add_notes(host, 1);
    host.keys("AaZzzFV");
    host.run();
    const auto& t = host.turns;
    EXPECT_EQ(t[2].notes[0].pitch, 80);
    EXPECT_EQ(t[3].notes[0].pitch, 81);
    EXPECT_EQ(t[4].notes[0].pitch, 61);
    EXPECT_EQ(t[5].notes[0].pitch, 60);
    EXPECT_EQ(t[6].notes[0].pitch, 59);
    EXPECT_EQ(t[7].notes[0].pitch, 79);
    EXPECT_EQ(t[8].notes[0].pitch, 59);
}

TEST(CommandLoop, EditKeysReachTheirCommands) {
    LoopHost host;
    host.key(' ');
    host.key('+');        // 60/480
    host.key('s');        // 360
    host.key('X');        // 480 again
    host.key('.');        // rest
    host.key('+');        // a copy of the rest before it
    host.key(NamedKey::Right);
    host.key('.');        // the second is 60 again
    host.key('-');        // removed: cursor on the end position
    host.run();
    const auto& t = host.turns;
    EXPECT_EQ(t[2].notes[0].length, 360);
    EXPECT_EQ(t[3].notes[0].length, 480);
    EXPECT_EQ(t[4].notes[0].pitch, 0);
    EXPECT_EQ(t[5].note_count, 2);
    EXPECT_EQ(t[7].notes[1].pitch, 60);
    EXPECT_EQ(t[8].note_count, 1);
    EXPECT_EQ(t[8].cursor, 1);
}

TEST(CommandLoop, NineAndEscapeQuitAtOnce) {
    for (uint8_t quit : {uint8_t{'9'}, uint8_t{0x1B}}) {
        LoopHost host;
        host.key(' ');
        host.key('+');
        host.key(quit);
        host.key('+');  // never read
        EXPECT_EQ(host.run(), 0);
        EXPECT_EQ(host.turns.size(), 2u);
        EXPECT_EQ(note_count, 1);
        EXPECT_EQ(host.waits_after_script, 0);
    }
}

TEST(CommandLoop, FunctionKeysOneToThreeMoveLikeArrowsOnDosV) {
    LoopHost host;
    host.key(' ');
    add_notes(host, 3);
    host.key(NamedKey::F2);  // right
    host.key(NamedKey::F2);
    host.key(NamedKey::F1);  // left
    host.key(NamedKey::F3);  // down
    host.run();
    const auto& t = host.turns;
    EXPECT_EQ(t[4].cursor, 1);
    EXPECT_EQ(t[5].cursor, 2);
    EXPECT_EQ(t[6].cursor, 1);
    EXPECT_EQ(t[7].staff_offset, 2);
}

TEST(CommandLoop, Pc98ArrowsMoveAndAreFlushed) {
    LoopHost host(true);
    host.key(' ');
    add_notes(host, 3);
    host.key(NamedKey::Right);
    host.key(NamedKey::Right);
    host.key(NamedKey::Left);
    host.key(NamedKey::Down);
    host.key(NamedKey::Up);
    host.key('a');
    host.run();
    const auto& t = host.turns;
    EXPECT_EQ(t[4].cursor, 1);
    EXPECT_EQ(t[5].cursor, 2);
    EXPECT_EQ(t[6].cursor, 1);
    EXPECT_EQ(t[7].staff_offset, 2);
    EXPECT_EQ(t[8].staff_offset, 0);
    EXPECT_EQ(t[9].notes[1].pitch, 61);
}

TEST(CommandLoop, StartUpAndShutdownOfTheConsole) {
    for (bool pc98 : {false, true}) {
        LoopHost host(pc98);
        host.key(' ');
        host.key('9');
        host.run();
        EXPECT_EQ(con_clear_start_attr, 1);
        EXPECT_EQ(con_wrap_scroll, 0);
        EXPECT_EQ(con_dbcs_repair, 0);
        EXPECT_TRUE(text_screen.cursor_visible);
        EXPECT_EQ(screen_cell(1, 1).attr, START_ATTR);
        EXPECT_EQ(screen_cell(80, 25).attr, START_ATTR);
        EXPECT_EQ(host.video_calls, 1);  // probed once, cached after
        EXPECT_EQ(host.stdout_bytes, pc98 ? "\x1b[>1h\x1b[>1l" : "");
    }
}

}  // namespace
