/*
 * Plays short songs on a scripted host, which logs tone changes with their times on its own
 * millisecond clock, and compares that log with worked examples. The songs go into the global note
 * table and play starts at the global cursor, so tests set both before they play. The checks go
 * from a single pitch to a single step, a whole song and a run of the command loop. Keys arrive at
 * a set time or from the tone callback, and the display tests use that callback to read the status
 * panel as a tone changes.
 */
#include "play/player.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "app/zimbela_main.h"
#include "console/console.h"
#include "tests/scripted_host.h"
#include "console/text_screen.h"
#include "scratch_directory.h"
#include "screen/machine_profile.h"
#include "screen_reading.h"
#include "song/edit_commands.h"
#include "song/song_store.h"

// Tone logs compare and print as wholes.
bool operator==(const ToneEvent& a, const ToneEvent& b) { return a.time_ms == b.time_ms && a.hz == b.hz; }
void PrintTo(const ToneEvent& e, std::ostream* os) { *os << "{" << e.time_ms << " ms, " << e.hz << " Hz}"; }

namespace {

// Four pitches whose frequencies the frequency table fixes.
constexpr int16_t A = 60, B = 64, C = 69, D = 72;
// Equal temperament in whole hertz for these four: 72 is three semitones above 69, and 440 *
// 2^(3/12) = 523.25 gives 523.
constexpr uint16_t HZ_A = 262, HZ_B = 330, HZ_C = 440, HZ_D = 523;

class PlayerTest : public ::testing::Test {
protected:
    ScriptedHost host;

    void SetUp() override { reset_song_store(); }

    void set_song(std::initializer_list<Note> notes) { put_notes(notes); }

    // Drops the silences (0 Hz) and the times, so that only the order of the notes is compared. A
    // note played twice in a row stays as two entries.
    std::vector<uint16_t> sounded() const {
        std::vector<uint16_t> hz;
        for (const ToneEvent& e : host.tones)
            if (e.hz != 0) hz.push_back(e.hz);
        return hz;
    }
};

// --- sound_pitch ---------------------------------------------------------

struct PitchCase {
    int16_t pitch;
    uint16_t hz;
};

TEST_F(PlayerTest, FrequenciesOfTheTable) {
    for (PitchCase c : {PitchCase{21, 28}, {33, 55}, {60, 262}, {64, 330}, {69, 440}, {72, 523}, {81, 880},
                        {108, 4186}, {120, 8373}}) {
        host.tones.clear();
        sound_pitch(c.pitch);
        ASSERT_EQ(host.tones.size(), 1u);
        EXPECT_EQ(host.tones[0].hz, c.hz) << "pitch " << c.pitch;
    }
}

TEST_F(PlayerTest, FrequenciesRiseStrictlyOverTheWholeRange) {
    uint16_t previous = 0;
    for (int16_t pitch = PITCH_LOWEST; pitch <= PITCH_HIGHEST; ++pitch) {
        host.tones.clear();
        sound_pitch(pitch);
        ASSERT_EQ(host.tones.size(), 1u);
        EXPECT_GT(host.tones[0].hz, previous) << "pitch " << pitch;
        previous = host.tones[0].hz;
    }
    // `previous` now holds the highest pitch's frequency. The table test gives the same 8373 for
    // pitch 120, so with a strict rise the range must end at 120.
    EXPECT_EQ(previous, 8373);
}

TEST_F(PlayerTest, PitchesBelowTheLowestSilence) {
    for (int16_t pitch : {PITCH_REST, PITCH_END, int16_t{20}, int16_t{1}, int16_t{-2}, int16_t{-32768}}) {
        host.tones.clear();
        sound_pitch(pitch);
        ASSERT_EQ(host.tones.size(), 1u);
        EXPECT_EQ(host.tones[0].hz, 0) << "pitch " << pitch;
    }
    EXPECT_EQ(host.now_ms, 0u);
}

// --- play_step -------------------------------------------------------------

TEST_F(PlayerTest, StepOnTheEndMarkSilencesAndWaitsNothing) {
    set_song({{A, 100}});
    int16_t position = 1, counter = 0;
    EXPECT_EQ(play_step(note_table, position, counter), -1);
    EXPECT_EQ(position, 1);
    EXPECT_EQ(counter, 0);
    EXPECT_EQ(host.now_ms, 0u);
    ASSERT_EQ(host.tones.size(), 1u);
    EXPECT_EQ(host.tones[0].hz, 0);
}

TEST_F(PlayerTest, StepsOfTheWorkedExample) {
    set_song({{A, 10}, {B, 10}, {C, 10}, {-2, 3}, {D, 10}});
    struct Step {
        int16_t position_before, counter_after, position_after, result;
        uint16_t hz;
    };
    // The mark {-2, 3} at position 3 means: go back 3 and play the passage twice in all. On the
    // first visit the counter goes from 0 to -1 and the step sounds A at 3 - 3 = 0, leaving
    // position 1. On the second the counter returns to 0 and the step goes past the mark to D at
    // 4, leaving 5. Reaching the mark and sounding a note are thus one step with one tone event.
    const Step steps[] = {
        {0, 0, 1, 0, HZ_A},  {1, 0, 2, 0, HZ_B},  {2, 0, 3, 0, HZ_C}, {3, -1, 1, 0, HZ_A},
        {1, -1, 2, 0, HZ_B}, {2, -1, 3, 0, HZ_C}, {3, 0, 5, 0, HZ_D}, {5, 0, 5, -1, 0},
    };
    int16_t position = 0, counter = 0;
    for (const Step& s : steps) {
        // The rows are a chain, each starting where the one before ended, so a wrong position
        // makes the rest meaningless and ends the test.
        ASSERT_EQ(position, s.position_before);
        host.tones.clear();
        EXPECT_EQ(play_step(note_table, position, counter), s.result);
        EXPECT_EQ(counter, s.counter_after);
        EXPECT_EQ(position, s.position_after);
        ASSERT_EQ(host.tones.size(), 1u);
        EXPECT_EQ(host.tones[0].hz, s.hz);
    }
}

// --- play_song ---------------------------------------------------------------

struct RepeatCase {
    const char* name;
    // Pitch of the mark at position 3: -2 plays the three notes before it twice in all, -3 three
    // times.
    int16_t mark;
    int16_t start;
    std::vector<uint16_t> sounds;
};

TEST_F(PlayerTest, RepeatMarksOfTheWorkedExample) {
    // The pass that leads up to the mark counts as the first, however little of it was heard.
    // Started at B with -2, B C is the first pass and A B C the second. Started on the mark with
    // -2, nothing has been heard, yet only one pass of A B C is left before D.
    const RepeatCase cases[] = {
        {"twice", -2, 0, {HZ_A, HZ_B, HZ_C, HZ_A, HZ_B, HZ_C, HZ_D}},
        {"three times", -3, 0, {HZ_A, HZ_B, HZ_C, HZ_A, HZ_B, HZ_C, HZ_A, HZ_B, HZ_C, HZ_D}},
        {"started at B", -2, 1, {HZ_B, HZ_C, HZ_A, HZ_B, HZ_C, HZ_D}},
        {"started at B, three times", -3, 1, {HZ_B, HZ_C, HZ_A, HZ_B, HZ_C, HZ_A, HZ_B, HZ_C, HZ_D}},
        {"started on the mark", -2, 3, {HZ_A, HZ_B, HZ_C, HZ_D}},
        {"started on the mark, three times", -3, 3, {HZ_A, HZ_B, HZ_C, HZ_A, HZ_B, HZ_C, HZ_D}},
        {"started after the mark", -2, 4, {HZ_D}},
    };
    for (const RepeatCase& c : cases) {
        SCOPED_TRACE(c.name);
        set_song({{A, 10}, {B, 10}, {C, 10}, {c.mark, 3}, {D, 10}});
        cursor = c.start;
        host.tones.clear();
        play_song(0);
        EXPECT_EQ(sounded(), c.sounds);
        EXPECT_EQ(cursor, c.start);
    }
}

TEST_F(PlayerTest, TwoMarksEachStartAfresh) {
    // The first mark goes back one note, giving A A. The counter is 0 again once that mark is
    // passed, so the second mark plays B C its full three times.
    set_song({{A, 10}, {-2, 1}, {B, 10}, {C, 10}, {-3, 2}, {D, 10}});
    play_song(0);
    EXPECT_EQ(sounded(), (std::vector<uint16_t>{HZ_A, HZ_A, HZ_B, HZ_C, HZ_B, HZ_C, HZ_B, HZ_C, HZ_D}));
}

TEST_F(PlayerTest, ToneLogTimesFollowTheNoteLengths) {
    set_song({{A, 100}, {B, 250}, {PITCH_REST, 60}, {C, 0}, {D, 1920}, {-2, 2}, {B, 30}});
    host.now_ms = 1000;
    play_song(0);
    // The mark takes no time: D starts at 1410 and lasts 1920 ms, so the mark is met at 3330 and C
    // sounds at 3330 too. Both silences at 5280 belong in the log, one from the end step and one
    // from play_song after it.
    const std::vector<ToneEvent> expected = {
        {1000, 0},                                                                   // silent before the first step
        {1000, HZ_A},         {1100, HZ_B},         {1350, 0},        {1410, HZ_C},  // the rest silences
        {1410, HZ_D},                                                                // length 0: replaced at once
        {3330, HZ_C},         {3330, HZ_D},                                          // the mark: C D again
        {5250, HZ_B},         {5280, 0},                                             // the end mark
        {5280, 0},                                                                   // the final silence
    };
    EXPECT_EQ(host.tones, expected);
    EXPECT_EQ(host.now_ms, 5280u + 200u);  // clear_and_pause
}

TEST_F(PlayerTest, PlayLeavesSongAndCursorAsTheyWere) {
    set_song({{A, 10}, {B, 10}, {-2, 2}, {PITCH_REST, 10}, {C, 10}});
    cursor = 1;
    // Five notes and the end mark. Comparing the repeat mark too shows that playing it does not
    // use up its count in the table.
    Note before[6];
    for (int i = 0; i < 6; ++i) before[i] = note_table[i];
    play_song(1);
    play_song(0);
    EXPECT_EQ(cursor, 1);
    EXPECT_EQ(note_count, 5);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(note_table[i].pitch, before[i].pitch);
        EXPECT_EQ(note_table[i].length, before[i].length);
    }
}

TEST_F(PlayerTest, OnTheEndMarkOrAnEmptySongNothingSounds) {
    for (bool empty : {true, false}) {
        SCOPED_TRACE(empty ? "empty song" : "cursor on the end mark");
        reset_song_store();
        if (!empty) set_song({{A, 100}, {B, 100}});
        cursor = note_count;
        host.tones.clear();
        host.now_ms = 0;
        for (int16_t display : {0, 1}) play_song(display);
        EXPECT_TRUE(sounded().empty());
        EXPECT_EQ(host.now_ms, 400u);  // two plays, each only the final 200 ms
    }
}

TEST_F(PlayerTest, ScreenIsClearedAfterPlay) {
    set_song({{A, 10}});
    con_goto(5, 5);
    con_printf("X");
    play_song(0);
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) ASSERT_EQ(screen_cell(column, row).byte, ' ');
}

TEST_F(PlayerTest, KeyWaitingBeforePlayIsDiscarded) {
    set_song({{A, 10}, {B, 10}});
    host.key_now('q');
    host.key_now(NamedKey::Left);
    play_song(0);
    EXPECT_EQ(sounded(), (std::vector<uint16_t>{HZ_A, HZ_B}));
    EXPECT_FALSE(kbd_hit());
}

TEST_F(PlayerTest, KeyDuringANoteStopsPlayAfterItsFullLength) {
    set_song({{A, 100}, {B, 500}, {C, 100}});
    host.key_at(300, 'x');  // while B sounds
    play_song(0);
    // A key ends play only between notes: B runs from 100 to 600, the key comes at 300, and C does
    // not start. The single silence at 600 is the final one, as the end step is not reached.
    const std::vector<ToneEvent> expected = {{0, 0}, {0, HZ_A}, {100, HZ_B}, {600, 0}};
    EXPECT_EQ(host.tones, expected);
    EXPECT_TRUE(kbd_hit());  // left waiting for the command loop to flush
    EXPECT_EQ(kbd_getc(), 'x');
}

TEST_F(PlayerTest, KeyDuringARestStopsPlayAfterTheRest) {
    set_song({{A, 100}, {PITCH_REST, 200}, {C, 100}});
    host.key_at(150, ' ');
    play_song(0);
    const std::vector<ToneEvent> expected = {{0, 0}, {0, HZ_A}, {100, 0}, {300, 0}};
    EXPECT_EQ(host.tones, expected);
}

TEST_F(PlayerTest, StoppedPlayStartsTheRepeatsAfreshNextTime) {
    set_song({{A, 10}, {B, 10}, {C, 10}, {-2, 3}, {D, 10}});
    // A key comes while the repeat's second A sounds: the counter is -1 then.
    int starts = 0;
    host.on_tone = [&](const ToneEvent& e) {
        if (e.hz != 0 && ++starts == 4) host.key_now(' ');
    };
    play_song(0);
    EXPECT_EQ(sounded(), (std::vector<uint16_t>{HZ_A, HZ_B, HZ_C, HZ_A}));
    host.on_tone = nullptr;
    host.tones.clear();
    // The blank that stopped the first play is still waiting and has to be thrown away at the
    // start of this one. Had the counter stayed at -1, the mark would be passed on the first visit
    // and only A B C D would sound.
    play_song(0);
    EXPECT_EQ(sounded(), (std::vector<uint16_t>{HZ_A, HZ_B, HZ_C, HZ_A, HZ_B, HZ_C, HZ_D}));
}

// Through the command loop: the key that stops play never acts as a command.
TEST_F(PlayerTest, KeyThatStopsPlayIsFlushedByTheCommandLoop) {
    ScratchDirectory directory;  // no song file: the loop starts empty
    host.key(' ');   // title screen
    host.keys("++");  // two default notes
    host.key('2');   // play, sound only
    int starts = 0;
    host.on_tone = [&](const ToneEvent& e) {
        if (e.hz != 0 && ++starts == 1) host.key_now('f');  // would transpose by +1
    };
    zimbela_main();
    ASSERT_EQ(note_count, 2);
    EXPECT_EQ(note_table[0].pitch, DEFAULT_PITCH);
    EXPECT_EQ(note_table[1].pitch, DEFAULT_PITCH);
    ASSERT_EQ(starts, 1);
    // The one note sounded its full length before play stopped.
    std::vector<ToneEvent> after_first;
    bool seen = false;
    // Leaves out what was logged before the first note, such as play's opening silence, so the
    // first two entries are the note's start and its end.
    for (const ToneEvent& e : host.tones) {
        if (e.hz != 0) seen = true;
        if (seen) after_first.push_back(e);
    }
    ASSERT_GE(after_first.size(), 2u);
    EXPECT_EQ(after_first[0].hz, HZ_A);
    EXPECT_EQ(after_first[1].hz, 0);
    EXPECT_EQ(after_first[1].time_ms - after_first[0].time_ms, uint64_t{DEFAULT_LENGTH});
}

// --- display mode ------------------------------------------------------------

// What the status panel shows at each tone event: the position (row 24) and
// the measure (row 22) items.
class PlayerDisplayTest : public ::testing::TestWithParam<bool> {
protected:
    ProgramScreen machine{GetParam()};
    std::vector<std::string> positions, measures;

    void SetUp() override {
        // Runs as the tone changes, so it sees the frame drawn before the tone. A frame drawn
        // after its tone would show up one entry late.
        machine.host.on_tone = [this](const ToneEvent&) {
            positions.push_back(screen_text(24, 77, 80));
            measures.push_back(screen_text(22, 77, 80));
        };
    }
};

TEST_P(PlayerDisplayTest, FrameBeforeEachStepShowsWhereTheStepStarts) {
    measure_length = 20;  // A B | C M D | ...
    set_song({{A, 10}, {B, 10}, {C, 10}, {-2, 3}, {D, 10}});
    play_song(1);
    // The first event is play's opening silence, drawn over nothing yet; the
    // last is the final silence after the end step's frame.
    ASSERT_EQ(positions.size(), 10u);
    // Positions are shown counted from 1. The 10 events are the opening silence, 8 steps and the
    // final silence. The fourth step starts on the mark at index 3, so 0004 is shown while A
    // sounds, and the end mark at index 5 gives 0006.
    const std::vector<std::string> expected_positions = {"0001", "0002", "0003", "0004", "0002",
                                                         "0003", "0004", "0006"};
    EXPECT_EQ(std::vector<std::string>(positions.begin() + 1, positions.end() - 1), expected_positions);
    // While the repeat's A sounds (and D after passing the mark) the mark is
    // the current note: its measure item is 0.
    const std::vector<std::string> expected_measures = {"0001", "0001", "0002", "0000", "0001", "0002", "0000"};
    EXPECT_EQ(std::vector<std::string>(measures.begin() + 1, measures.end() - 2), expected_measures);
    EXPECT_EQ(cursor, 0);
    for (int column = 1; column <= 80; ++column) ASSERT_EQ(screen_cell(column, 24).byte, ' ');  // cleared after
}

TEST_P(PlayerDisplayTest, SoundOnlyModeDrawsNothing) {
    set_song({{A, 10}, {B, 10}});
    play_song(0);
    for (const std::string& p : positions) EXPECT_EQ(p, "    ");
}

TEST_P(PlayerDisplayTest, OnTheEndPositionOneFrameIsDrawn) {
    set_song({{A, 10}, {B, 10}});
    cursor = 2;
    play_song(1);
    // The opening silence, the end step's silence, the final silence.
    ASSERT_EQ(positions.size(), 3u);
    // The cursor stands on the end mark at index 2, shown as 0003. The clock moves only by the
    // pause after play.
    EXPECT_EQ(positions[1], "0003");
    EXPECT_EQ(machine.host.now_ms, 200u);
}

INSTANTIATE_TEST_SUITE_P(Machines, PlayerDisplayTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PC98" : "DOSV"; });

}  // namespace
