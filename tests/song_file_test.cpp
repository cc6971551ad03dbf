// The song file as 8 writes it: the bytes of a save, one line per measure,
// the store untouched, and loading it back giving the same notes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <span>
#include <string>

#include "song/load_save.h"
#include "song/song_file.h"
#include "song/song_text.h"
#include "tests/song_file_fixture.h"

namespace {

using namespace song_file_tests;

// ---- writing ----------------------------------------------------------

TEST_F(SongFileTest, WorkedExampleIsWrittenAsItsExactBytes) {
    std::string file = saved(worked_example);
    EXPECT_EQ(file, worked_example_file);
    EXPECT_EQ(file.size(), 61u);  // 64 on DOS, where each of the 3 line ends is CR LF
}

// Every line opens with one space, and each number brings another space before it. A song with no
// notes is therefore one line holding only its opening space, and it must load back as no notes.
TEST_F(SongFileTest, EmptySongIsOneSpaceAndALineBreak) {
    EXPECT_EQ(saved({}), " \n");
    load_song();
    EXPECT_EQ(note_count, 0);
}

// One song, the measure length in ms it is saved under, and the exact bytes expected, so a stray
// space or line break fails the case.
struct LayoutCase {
    const char* name;
    Notes notes;
    int16_t measure_length;
    std::string file;
};

// GoogleTest finds this overload by the argument's type and prints the case name; without it a
// failure would show the struct as raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class SongFileLayoutTest : public SongFileTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(SongFileLayoutTest, LinesFollowTheMeasures) { EXPECT_EQ(saved(GetParam().notes, GetParam().measure_length), GetParam().file); }

// 3840 ms in all, so the measure length alone decides the lines: 1920 breaks after four notes,
// 1440 after three and leaves two for the last line.
const Notes eight_quarters = {{60, 480}, {62, 480}, {64, 480}, {65, 480}, {67, 480}, {69, 480}, {71, 480}, {72, 480}};

// A note goes on the line of the measure it begins in, and what runs past a measure's end is
// carried on. With 4000 ms at 1920 the remainder is 160; the next 480 makes 640, so the 1920 after
// it still begins in the second measure and shares that line.
INSTANTIATE_TEST_SUITE_P(
    Layouts, SongFileLayoutTest,
    ::testing::Values(
        LayoutCase{"OneMeasureIsOneLine", {{60, 480}, {62, 960}, {64, 480}}, 1920, "  60 480 62 960 64 480\n"},
        LayoutCase{"QuartersAt1920", eight_quarters, 1920, "  60 480 62 480 64 480 65 480\n  67 480 69 480 71 480 72 480\n"},
        LayoutCase{"QuartersAt960", eight_quarters, 960,
                   "  60 480 62 480\n  64 480 65 480\n  67 480 69 480\n  71 480 72 480\n"},
        LayoutCase{"QuartersAt1440", eight_quarters, 1440,
                   "  60 480 62 480 64 480\n  65 480 67 480 69 480\n  71 480 72 480\n"},
        LayoutCase{"QuartersAt3840", eight_quarters, 3840, "  60 480 62 480 64 480 65 480 67 480 69 480 71 480 72 480\n"},
        LayoutCase{"QuartersAt1", eight_quarters, 1,
                   "  60 480\n  62 480\n  64 480\n  65 480\n  67 480\n  69 480\n  71 480\n  72 480\n"},
        // The note after a repeat mark begins a line although it is in the
        // measure of the notes before the mark.
        LayoutCase{"RepeatMarkEndsItsLine", {{60, 480}, {62, 480}, {-2, 2}, {64, 480}, {65, 480}}, 1920,
                   "  60 480 62 480 -2 2\n  64 480 65 480\n"},
        LayoutCase{"RepeatMarkAtTheEnd", {{60, 480}, {-3, 1}}, 1920, "  60 480 -3 1\n"},
        // 4000 ms raises the measure by one only: no empty line.
        LayoutCase{"NoteLongerThanTwoMeasures", {{60, 4000}, {62, 480}, {64, 1920}, {65, 480}}, 1920,
                   "  60 4000\n  62 480 64 1920\n  65 480\n"},
        // A note of 0 ms does not close a measure, even a measure of 1 ms.
        LayoutCase{"ZeroLengthAt1", {{60, 0}, {62, 1}, {64, 0}, {65, 1}}, 1, "  60 0 62 1\n  64 0 65 1\n"},
        LayoutCase{"RestsAndExtremes", {{0, 32767}, {120, 0}, {-32768, 1}, {21, 30}}, 3840,
                   "  0 32767\n  120 0 -32768 1\n  21 30\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SongFileTest, AnotherMeasureLengthMovesOnlyTheLineBreaks) {
    // Reads the numbers back in order, ignoring where lines break, so that two layouts of one song
    // compare equal.
    auto numbers = [](const std::string& file) {
        std::vector<int> result;
        std::size_t at = 0;
        while (at < file.size()) {
            std::size_t used = 0;
            std::string rest = file.substr(at);
            // Stops at the trailing line break, since std::stoi throws when only blanks are left.
            if (rest.find_first_not_of(" \n") == std::string::npos) break;
            result.push_back(std::stoi(rest, &used));
            // The count from std::stoi includes the blanks it skipped, so this lands just after
            // the number.
            at += used;
        }
        return result;
    };
    // At 1920 this gives three lines, the first ending with the repeat mark. At 500 the 480 and
    // 240 already fill a measure, so the 720 starts a line of its own and there are four.
    const Notes notes = {{60, 480}, {62, 240}, {64, 720}, {-2, 3}, {65, 1920}, {0, 90}, {67, 45}};
    std::string at1920 = saved(notes, 1920);
    std::string at500 = saved(notes, 500);
    EXPECT_NE(at1920, at500);
    EXPECT_EQ(numbers(at1920), numbers(at500));
    for (const std::string& file : {at1920, at500}) {
        // The line's own space and the one before its first number.
        EXPECT_EQ(file.substr(0, 2), "  ");
        EXPECT_EQ(file.find(" \n"), std::string::npos) << file;  // no line ends with a space
        // At 500 the note of 1920 ms runs over several measures, yet the measure number rises by
        // one, so no empty line stands for those it covers.
        EXPECT_EQ(file.find("\n\n"), std::string::npos) << file;
        EXPECT_EQ(file.back(), '\n');
    }
}

TEST_F(SongFileTest, SavingChangesNothingInTheStore) {
    set_song(worked_example);
    // Values unlike one another, so that a save which reset or mixed them up would show.
    cursor = 3;
    staff_offset = -4;
    measure_length = 700;
    // Must follow the change of measure_length, so that note_info holds the measures for 700 ms
    // before it is copied.
    renumber_song();
    NoteInfo info_before[8];
    std::copy(note_info, note_info + 8, info_before);
    save_song();
    EXPECT_EQ(song(), worked_example);
    // The worked example has eight notes, so its end mark is at index 8.
    EXPECT_EQ(note_table[8].pitch, PITCH_END);
    EXPECT_EQ(cursor, 3);
    EXPECT_EQ(staff_offset, -4);
    EXPECT_EQ(measure_length, 700);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(note_info[i].measure, info_before[i].measure) << i;
}

// ---- round trips --------------------------------------------------------

struct RoundTripCase {
    const char* name;
    Notes notes;
    int16_t measure_length;
};

// One note for each pitch from 21 to 120, then a rest.
Notes every_pitch() {
    Notes notes;
    for (int16_t p = PITCH_LOWEST; p <= PITCH_HIGHEST; ++p) notes.emplace_back(p, 480);
    notes.emplace_back(PITCH_REST, 480);
    return notes;
}

// Includes 0, both sides of a 1920 ms measure, and 32767, the largest an int16_t holds.
Notes many_lengths() {
    Notes notes;
    for (int16_t length : {0, 1, 29, 30, 45, 60, 90, 120, 180, 240, 360, 480, 720, 960, 1440, 1919, 1920, 1921, 4000,
                           10000, 32767})
        notes.emplace_back(69, length);
    return notes;
}

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class SongFileRoundTripTest : public SongFileTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(SongFileRoundTripTest, LoadGivesBackTheSavedNotes) {
    const RoundTripCase& c = GetParam();
    measure_length = c.measure_length;
    set_song(c.notes);
    renumber_song();
    // Renumbering may alter repeat marks, so the expected song is taken after it; the assertion
    // then rejects a case that is not already in its final form.
    const Notes expected = song();
    ASSERT_EQ(expected, c.notes) << "the case itself must be a renumbered song";
    save_song();
    std::string first = read_file(SONG_FILE_NAME);

    // Another song is put in the store first, so a load that did nothing could not pass.
    set_song({{50, 1}, {51, 2}});
    load_song();
    EXPECT_EQ(song(), expected);
    EXPECT_EQ(note_table[note_count].pitch, PITCH_END);
    // The loaded notes must already be as renumbering leaves them, and the measures made from them
    // must give the same bytes on a second save.
    renumber_song();
    EXPECT_EQ(song(), expected);
    save_song();
    EXPECT_EQ(read_file(SONG_FILE_NAME), first);
}

// A repeat mark's length is the number of notes it spans, which may not reach back past the
// previous mark: the last one, -3 with 2 at index 7, spans indexes 5 and 6, just after the mark at
// 4.
INSTANTIATE_TEST_SUITE_P(
    RoundTrips, SongFileRoundTripTest,
    ::testing::Values(RoundTripCase{"Empty", {}, 1920}, RoundTripCase{"WorkedExample", worked_example, 1920},
                      RoundTripCase{"EveryPitchAndARest", every_pitch(), 1920},
                      RoundTripCase{"ManyLengths", many_lengths(), 1920},
                      RoundTripCase{"ManyLengthsAtOneMs", many_lengths(), 1},
                      RoundTripCase{"RepeatMarks",
                                    {{60, 480}, {62, 480}, {-2, 2}, {64, 480}, {-32768, 1}, {65, 0}, {0, 240}, {-3, 2}},
                                    1920},
                      RoundTripCase{"WidestSong", widest_song(), 3840}),
    [](const auto& info) { return std::string(info.param.name); });

// The text writer refuses a buffer too small for the song rather than cut
// it; the reader stops when its table is full.
TEST(SongText, NeitherWriterNorReaderPassesItsTable) {
    const Note notes[] = {{60, 480}, {62, 480}, {64, 480}};
    // Measures set by hand, without the song store: the change from 1 to 2 is what puts the third
    // note on a new line.
    const NoteInfo info[] = {{1, 5}, {1, 5}, {2, 5}};
    char text[64];
    std::size_t size = format_song_text(notes, info, text);
    EXPECT_EQ(std::string(text, size), "  60 480 62 480\n  64 480\n");
    // The text takes 25 bytes, 16 and 9; with room for 24 the result is 0, not a shortened size.
    EXPECT_EQ(format_song_text(notes, info, std::span<char>(text, size - 1)), 0u);
    // Three notes with measures for only two are refused as well.
    EXPECT_EQ(format_song_text(notes, std::span<const NoteInfo>(info, 2), text), 0u);

    Note two[2] = {};
    // The text holds three notes and the table two: the reader keeps the first two and still
    // reports a good result. It reads the same buffer the refused calls were given, so their text
    // must still be there.
    SongTextResult result = parse_song_text(std::span<const char>(text, size), two);
    EXPECT_TRUE(result.good);
    EXPECT_EQ(result.count, 2);
    EXPECT_EQ(two[1].pitch, 62);
}

}  // namespace
