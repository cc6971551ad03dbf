// The song file's format: the bytes a save writes, what a load reads (and
// refuses), the round trip, the messages on row 12, a bad file kept whole.
#include "song/song_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>

#include "tests/song_file_fixture.h"

namespace {

using namespace song_file_tests;

// ---- writing ----------------------------------------------------------

TEST_F(SongFileTest, WorkedExampleIsWrittenAsItsExactBytes) {
    std::string file = saved(worked_example);
    EXPECT_EQ(file, worked_example_file);
    // The three lines take 24, 21 and 16 bytes, line ends included.
    EXPECT_EQ(file.size(), 61u);  // 64 on DOS, where each of the 3 line ends is CR LF
}

// Both bytes are white space to the load, so the file of an empty song reads back as no notes and
// is not taken for a bad file.
TEST_F(SongFileTest, EmptySongIsOneSpaceAndALineBreak) {
    EXPECT_EQ(saved({}), " \n");
    load_song();
    EXPECT_EQ(note_count, 0);
}

struct LayoutCase {
    // Becomes the end of the test's name, for which GoogleTest takes only letters, digits and
    // underscores, with no two alike in one suite.
    const char* name;
    Notes notes;
    int16_t measure_length;
    std::string file;
};

// GoogleTest finds this by the type of its argument and prints the name where it would otherwise
// dump the bytes of the struct.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

// GoogleTest makes a new fixture object for each case, so SetUp has reset the store and the host
// has no pauses from the case before.
class SongFileLayoutTest : public SongFileTest, public ::testing::WithParamInterface<LayoutCase> {};

// A line ends after the note that fills the measure, or after a repeat mark. At 1920 ms four notes
// of 480 fill it, so the fifth begins the next line; a note that runs past the end of the measure
// stays whole on the line it began.
TEST_P(SongFileLayoutTest, LinesFollowTheMeasures) { EXPECT_EQ(saved(GetParam().notes, GetParam().measure_length), GetParam().file); }

// These last 3840 ms together, so the measure lengths 1920, 960, 1440, 3840 and 1 put 4, 2, 3, 8
// and 1 of them on a line; at 1440 the last line is left with two.
const Notes eight_quarters = {{60, 480}, {62, 480}, {64, 480}, {65, 480}, {67, 480}, {69, 480}, {71, 480}, {72, 480}};

// In RestsAndExtremes the rest of 32767 ms fills the measure of 3840 by itself, and the pitch
// -32768 ends its line as the repeat mark -2 does.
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
    // Takes a file apart into its numbers, so that two files can be compared without their blanks
    // and line breaks.
    auto numbers = [](const std::string& file) {
        std::vector<int> result;
        std::size_t at = 0;
        while (at < file.size()) {
            std::size_t used = 0;
            std::string rest = file.substr(at);
            // std::stoi throws when it finds no number, so the loop has to end before the last
            // line break is handed to it.
            if (rest.find_first_not_of(" \n") == std::string::npos) break;
            result.push_back(std::stoi(rest, &used));
            // The count in used includes the blanks std::stoi skipped, so at lands just behind the
            // number.
            at += used;
        }
        return result;
    };
    const Notes notes = {{60, 480}, {62, 240}, {64, 720}, {-2, 3}, {65, 1920}, {0, 90}, {67, 45}};
    std::string at1920 = saved(notes, 1920);
    std::string at500 = saved(notes, 500);
    // Shows that the breaks did move; with two equal files the next check would prove nothing.
    EXPECT_NE(at1920, at500);
    EXPECT_EQ(numbers(at1920), numbers(at500));
    for (const std::string& file : {at1920, at500}) {
        EXPECT_EQ(file.substr(0, 2), "  ");
        EXPECT_EQ(file.find(" \n"), std::string::npos) << file;  // no line ends with a space
        EXPECT_EQ(file.find("\n\n"), std::string::npos) << file;
        EXPECT_EQ(file.back(), '\n');
    }
}

TEST_F(SongFileTest, SavingChangesNothingInTheStore) {
    set_song(worked_example);
    // A load sets the cursor and the offset to 0, so values other than 0 show that a save does not
    // do the same.
    cursor = 3;
    staff_offset = -4;
    measure_length = 700;
    // The measures in note_info come from renumber_song, so it has to run before they are copied.
    renumber_song();
    NoteInfo info_before[8];
    std::copy(note_info, note_info + 8, info_before);
    save_song();
    EXPECT_EQ(song(), worked_example);
    // The worked example has 8 entries, so index 8 holds the mark that ends the table.
    EXPECT_EQ(note_table[8].pitch, PITCH_END);
    EXPECT_EQ(cursor, 3);
    EXPECT_EQ(staff_offset, -4);
    EXPECT_EQ(measure_length, 700);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(note_info[i].measure, info_before[i].measure) << i;
}

// ---- round trips --------------------------------------------------------

struct RoundTripCase {
    const char* name;
    // Has to be as renumber_song leaves it, which the test asserts. A mark -2 0 behind two notes
    // would not do, since renumbering makes it -2 1.
    Notes notes;
    int16_t measure_length;
};

// The rest lies outside the range from the lowest to the highest pitch, so it is added by itself.
Notes every_pitch() {
    Notes notes;
    for (int16_t p = PITCH_LOWEST; p <= PITCH_HIGHEST; ++p) notes.emplace_back(p, 480);
    notes.emplace_back(PITCH_REST, 480);
    return notes;
}

// Has both ends of the range, 0 and 32767, and the lengths 1919, 1920 and 1921 around a measure of
// 1920 ms.
Notes many_lengths() {
    Notes notes;
    for (int16_t length : {0, 1, 29, 30, 45, 60, 90, 120, 180, 240, 360, 480, 720, 960, 1440, 1919, 1920, 1921, 4000,
                           10000, 32767})
        notes.emplace_back(69, length);
    return notes;
}

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class SongFileRoundTripTest : public SongFileTest, public ::testing::WithParamInterface<RoundTripCase> {};

// Two saves with a load between them: the notes must come back equal, stay so when renumbered, and
// then give the same bytes as the first file.
TEST_P(SongFileRoundTripTest, LoadGivesBackTheSavedNotes) {
    const RoundTripCase& c = GetParam();
    measure_length = c.measure_length;
    set_song(c.notes);
    renumber_song();
    const Notes expected = song();
    ASSERT_EQ(expected, c.notes) << "the case itself must be a renumbered song";
    save_song();
    std::string first = read_file(SONG_FILE_NAME);

    // Other notes replace the song in the store, so that what is compared next can only come from
    // the file.
    set_song({{50, 1}, {51, 2}});
    load_song();
    EXPECT_EQ(song(), expected);
    // For WidestSong this is index 6000, so the table needs room for the end mark behind a full
    // song.
    EXPECT_EQ(note_table[note_count].pitch, PITCH_END);
    renumber_song();
    EXPECT_EQ(song(), expected);
    save_song();
    EXPECT_EQ(read_file(SONG_FILE_NAME), first);
}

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

// ---- reading --------------------------------------------------------------

struct LoadCase {
    const char* name;
    std::optional<std::string> file;  // nullopt: no file
    Notes loaded;
    // Written {} in the table, this is nullopt and not an empty song: the test then expects
    // renumbering to leave the loaded notes as they are.
    std::optional<Notes> renumbered;  // when renumbering changes the loaded notes
    bool bad = false;                 // no song file: the load says so
};

// Written as the fifth value of a refused file; rows without it leave bad at false.
constexpr bool BAD = true;

// "  ZIMBELA.TXT  を読み込めませんでした。 " in Shift-JIS: 40 bytes, from column 21.
const std::string not_read_message =
    "  ZIMBELA.TXT  \x82\xf0\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81\x42 ";

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class SongFileLoadTest : public SongFileTest, public ::testing::WithParamInterface<LoadCase> {};

// Whether the file is good, refused or absent, the store must end up whole: the table closed by
// its end mark, cursor and offset at 0, the measure length kept. Only the message and the time
// taken differ.
TEST_P(SongFileLoadTest, LoadsTheSongOrNone) {
    const LoadCase& c = GetParam();
    if (c.file) write_file(SONG_FILE_NAME, *c.file);
    // Taken after the case's own file is written, so the check below shows that a load neither
    // adds nor removes a file, also when there was none.
    const auto names_before = dir.names();
    set_song({{50, 1}, {51, 2}, {52, 3}});
    cursor = 2;
    staff_offset = -6;
    measure_length = 1000;
    // Something has to be on the screen, or the check for a blank one at the end would hold
    // without any clearing.
    print_at(1, 12, "%s", "something on the screen");
    uint64_t start = host.now_ms;

    load_song();

    EXPECT_EQ(song(), c.loaded);
    EXPECT_EQ(note_table[note_count].pitch, PITCH_END);
    EXPECT_EQ(cursor, 0);
    EXPECT_EQ(staff_offset, 0);
    EXPECT_EQ(measure_length, 1000);
    if (c.bad) {
        // Said once, for a second, on row 12 over the screen; then cleared.
        ASSERT_EQ(host.pauses.size(), 2u);
        EXPECT_EQ(host.pauses[0].ms, 1000);
        EXPECT_EQ(screen_text(host.pauses[0].screen, 12, 21, 60), not_read_message);
        // The message stays for 1000 ms, and the pause that a good load has as well adds 200.
        EXPECT_EQ(host.now_ms - start, 1200u);
    } else {
        // No message: the screen is cleared, then the 200 ms pause.
        EXPECT_EQ(host.now_ms - start, 200u);
    }
    EXPECT_TRUE(screen_blank(text_screen));
    EXPECT_EQ(dir.names(), names_before);

    // The load keeps repeat marks as they were read, and renumber_song corrects them: behind 60
    // 480 62 480 the mark -2 0 becomes -2 1, and a mark with no note before it, as in
    // RepeatMarkFirst, is dropped.
    renumber_song();
    EXPECT_EQ(song(), c.renumbered.value_or(c.loaded));
}

const std::string crlf_worked_example =
    "  60 480 62 480 64 1440\r\n  65 480 67 960 -2 5\r\n  0 480 72 1920\r\n";

// Cut down to 16 bits, 66016 would be 480, 65536 would be 0 and -65476 would be 60, all of them
// values a song may have, so the range must be checked before the number is stored. Strings with a
// zero byte are given their length, as the constructor would otherwise stop at that byte. Some
// literals are in pieces because an escape takes in the digits behind it: \xBF60 would be read as
// one escape, and so would \00.
INSTANTIATE_TEST_SUITE_P(
    Files, SongFileLoadTest,
    ::testing::Values(
        LoadCase{"NoFile", std::nullopt, {}, {}},
        LoadCase{"WorkedExample", worked_example_file, worked_example, {}},
        LoadCase{"EmptySongAsSaved", " \n", {}, {}},
        LoadCase{"EmptyFile", "", {}, {}},
        LoadCase{"OnlyWhiteSpace", " \t\r\n\v\f \n", {}, {}},
        // Text editors elsewhere begin a file with a UTF-8 byte-order mark:
        // at the start it is white space, anywhere else it is no number.
        LoadCase{"ByteOrderMarkIsWhiteSpace", "\xEF\xBB\xBF  60 480 62 240\n", {{60, 480}, {62, 240}}, {}},
        LoadCase{"ByteOrderMarkRightBeforeTheDigits", "\xEF\xBB\xBF" "60 480", {{60, 480}}, {}},
        LoadCase{"ByteOrderMarkAlone", "\xEF\xBB\xBF", {}, {}},
        LoadCase{"ByteOrderMarkTwice", "\xEF\xBB\xBF\xEF\xBB\xBF" "60 480", {}, {}, BAD},
        LoadCase{"ByteOrderMarkAfterANote", "60 480 \xEF\xBB\xBF 62 240", {}, {}, BAD},
        LoadCase{"HalfAByteOrderMark", "\xEF\xBB" "60 480", {}, {}, BAD},
        LoadCase{"Utf16", std::string("\xFF\xFE" "6\0" "0\0" " \0" "4\0" "8\0" "0\0", 14), {}, {}, BAD},
        LoadCase{"OneIntegerThenTheEnd", "60 480 62", {}, {}, BAD},
        LoadCase{"EndMarkPairEndsTheSong", "60 480 -1 0 62 480", {{60, 480}}, {}},
        LoadCase{"NothingAfterTheEndMarkIsRead", "60 480 -1 0 X 7", {{60, 480}}, {}},
        LoadCase{"EndMarkAlone", "-1 0\n", {}, {}},
        LoadCase{"EndMarkWithNegativeLength", "60 480 -1 -5", {}, {}, BAD},
        LoadCase{"EndMarkWithoutLength", "60 480 -1", {}, {}, BAD},
        LoadCase{"Pitch10", "60 480 10 480", {}, {}, BAD},
        LoadCase{"Pitch1", "60 480 1 480", {}, {}, BAD},
        LoadCase{"Pitch20", "60 480 20 480", {}, {}, BAD},
        LoadCase{"Pitch121", "60 480 121 480", {}, {}, BAD},
        LoadCase{"NegativeLength", "60 480 62 -1", {}, {}, BAD},
        LoadCase{"NotAnInteger", "60 480 X", {}, {}, BAD},
        LoadCase{"RepeatMarkFirst", "-3 2 60 480", {{-3, 2}, {60, 480}}, Notes{{60, 480}}},
        LoadCase{"RepeatSpansAreLeftToRenumbering", "60 480 62 480 -2 0 64 480 -5 99 -4 1",
                 {{60, 480}, {62, 480}, {-2, 0}, {64, 480}, {-5, 99}, {-4, 1}},
                 Notes{{60, 480}, {62, 480}, {-2, 1}, {64, 480}, {-5, 1}}},
        LoadCase{"BoundsOfPitchAndLength", "21 0 120 32767 0 1 -32768 1", {{21, 0}, {120, 32767}, {0, 1}, {-32768, 1}}, {}},
        // What "%d" reads, and only that.
        LoadCase{"PlusSigns", "+60 +480", {{60, 480}}, {}},
        LoadCase{"MinusZero", "-0 -0", {{0, 0}}, {}},
        LoadCase{"LeadingZerosAreDecimal", "0060 000480 021 010", {{60, 480}, {21, 10}}, {}},
        LoadCase{"EveryKindOfWhiteSpace", "60\t480\v62\f480\r\n64\n\n\n480   ", {{60, 480}, {62, 480}, {64, 480}}, {}},
        LoadCase{"OneNumberPerLine", "60\n480\n62\n480\n", {{60, 480}, {62, 480}}, {}},
        LoadCase{"PairsSplitOverLines", "60\n480 62\n480 64 480\n", {{60, 480}, {62, 480}, {64, 480}}, {}},
        LoadCase{"SingleInteger", "60", {}, {}, BAD},
        LoadCase{"DosLineEnds", crlf_worked_example, worked_example, {}},
        LoadCase{"DosEndOfFileMark", crlf_worked_example + "\x1a", worked_example, {}},
        LoadCase{"NothingReadAfterTheEndOfFileMark", "60 480 62 240\x1a 64 x", {{60, 480}, {62, 240}}, {}},
        LoadCase{"EndOfFileMarkInsideAPair", "60 480 62\x1a 240", {}, {}, BAD},
        LoadCase{"OldMacLineEnds", "  60 480\r  62 480\r", {{60, 480}, {62, 480}}, {}},
        LoadCase{"SignWithoutDigits", "60 480 - 5 1", {}, {}, BAD},
        LoadCase{"TwoSigns", "60 480 --5 1", {}, {}, BAD},
        LoadCase{"SignAtTheEnd", "60 480 -", {}, {}, BAD},
        LoadCase{"HexIsNotRead", "60 480 0x10 5", {}, {}, BAD},
        LoadCase{"CommaBetween", "60,480", {}, {}, BAD},
        LoadCase{"DigitsRunIntoLetters", "60 480x", {}, {}, BAD},
        LoadCase{"DecimalPoint", "60 480.5", {}, {}, BAD},
        LoadCase{"NulByte", std::string("60 480 \0 1", 10), {}, {}, BAD},
        // Numbers that do not fit 16 bits make the file bad instead of
        // wrapping into another pitch or length.
        LoadCase{"Pitch32768", "32768 480", {}, {}, BAD},
        LoadCase{"PitchMinus32769", "60 480 -32769 1", {}, {}, BAD},
        LoadCase{"Length32768", "60 32768", {}, {}, BAD},
        LoadCase{"LengthThatWouldWrapToAQuarter", "60 66016", {}, {}, BAD},
        LoadCase{"PitchThatWouldWrapToARest", "60 480 65536 480", {}, {}, BAD},
        LoadCase{"PitchThatWouldWrapToMiddleC", "60 480 -65476 480", {}, {}, BAD},
        LoadCase{"HugeLength", "60 99999999999999999999999999999", {}, {}, BAD},
        LoadCase{"HugeNegativePitch", "-99999999999999999999999999999 1", {}, {}, BAD},
        LoadCase{"LongRunOfLeadingZeros", "000000000000000000000000000060 480", {{60, 480}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SongFileTest, DosFileOfTheWorkedExampleIs64BytesAndLoadsTheSame) {
    ASSERT_EQ(crlf_worked_example.size(), 64u);
    write_file(SONG_FILE_NAME, crlf_worked_example);
    load_song();
    EXPECT_EQ(song(), worked_example);
    renumber_song();
    // The first three notes last 2400 ms, 480 more than a measure of 1920. With those 480 carried
    // over, 480 + 480 + 960 fills measure 2 exactly, so the rest behind the repeat mark is in
    // measure 3. The mark itself has measure 0.
    const int16_t measures[] = {1, 1, 1, 2, 2, 0, 3, 3};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(note_info[i].measure, measures[i]) << i;
    // Saved again, it has our line ends.
    save_song();
    EXPECT_EQ(read_file(SONG_FILE_NAME), worked_example_file);
}

TEST_F(SongFileTest, ADirectoryInPlaceOfTheFileGivesAnEmptySong) {
    ASSERT_EQ(mkdir(SONG_FILE_NAME, 0755), 0);
    set_song({{60, 480}});
    load_song();
    EXPECT_EQ(note_count, 0);
    // The count and the end mark go together: with no notes, the mark is at index 0.
    EXPECT_EQ(note_table[0].pitch, PITCH_END);
}

// The text may hold more than one note: 3000 times " 60 480 62 240\n" makes 6000 notes.
std::string pairs(int count, const char* pair) {
    std::string file;
    for (int i = 0; i < count; ++i) file += pair;
    return file;
}

struct LimitCase {
    const char* name;
    std::string file;
    // The number of notes the load leaves, 0 for a refused file.
    int16_t notes;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class SongFileLimitTest : public SongFileTest, public ::testing::WithParamInterface<LimitCase> {};

// Reading stops at the 6000th note, so nothing behind it can make the file bad. With 5999 good
// notes the pair 10 480 is still read, and its pitch refuses the whole file.
TEST_P(SongFileLimitTest, ReadsAtMostSixThousandNotes) {
    write_file(SONG_FILE_NAME, GetParam().file);
    load_song();
    EXPECT_EQ(note_count, GetParam().notes);
    EXPECT_EQ(note_table[note_count].pitch, PITCH_END);
    // The files alternate 60 and 62. ASSERT ends the test at the first wrong entry, where EXPECT
    // could report thousands.
    for (int i = 0; i < note_count; ++i) ASSERT_EQ(note_table[i].pitch, i % 2 ? 62 : 60) << i;
}

INSTANTIATE_TEST_SUITE_P(Limits, SongFileLimitTest,
                         ::testing::Values(LimitCase{"Exactly6000", pairs(3000, " 60 480 62 240\n"), 6000},
                                           LimitCase{"Pairs6001", pairs(3000, " 60 480 62 240\n") + " 64 480\n", 6000},
                                           LimitCase{"Pairs6000AndABadPair", pairs(3000, " 60 480 62 240\n") + " 10 480\n", 6000},
                                           LimitCase{"Pairs6000AndText", pairs(3000, " 60 480 62 240\n") + " X Y Z", 6000},
                                           LimitCase{"Pairs6000AndHalfAPair", pairs(3000, " 60 480 62 240\n") + " 64", 6000},
                                           LimitCase{"Pairs5999AndABadPair", pairs(2999, " 60 480 62 240\n") + " 60 480 10 480\n", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the message ----------------------------------------------------------

TEST_F(SongFileTest, SavedMessageIsCentredOnRow12OverTheScreenThenCleared) {
    // Fills row 12 with marks in another attribute, so that the checks can tell which columns the
    // message covers and that its cells have lost the panel attribute.
    con_set_attr(attr_table[ATTR_PANEL]);
    for (int c = 1; c <= 80; ++c) print_at(static_cast<int16_t>(c), 12, "#");
    con_set_attr(attr_table[ATTR_NORMAL]);
    saved(worked_example);

    ASSERT_EQ(host.pauses.size(), 2u);
    EXPECT_EQ(host.pauses[0].ms, 1000);
    EXPECT_EQ(host.pauses[1].ms, 200);
    const TextScreen& shown = host.pauses[0].screen;
    // The message is 32 bytes long, which leaves 24 of the 80 columns on each side.
    EXPECT_EQ(screen_text(shown, 12, 25, 56), saved_message);
    EXPECT_EQ(screen_text(shown, 12, 1, 24), std::string(24, '#'));
    EXPECT_EQ(screen_text(shown, 12, 57, 80), std::string(24, '#'));
    for (int c = 25; c <= 56; ++c) EXPECT_EQ(shown.cells[11][c - 1].attr, attr_table[ATTR_NORMAL]) << c;
    // The 15 bytes before this character fill columns 25 to 39. Cells are counted from 0, so row
    // 12 and column 40 are at 11 and 39, and a two-byte character takes a lead cell and a trail
    // cell.
    EXPECT_EQ(shown.cells[11][39].kind, CELL_LEAD);  // に at column 40
    EXPECT_EQ(shown.cells[11][40].kind, CELL_TRAIL);
    // The screen is already blank when the second pause begins, so the clearing comes before the
    // 200 ms and not after them.
    EXPECT_TRUE(screen_blank(host.pauses[1].screen));
    EXPECT_TRUE(screen_blank(text_screen));
}

TEST_F(SongFileTest, FailedMessageIsCentredOnRow12) {
    // A directory under the song's name cannot be replaced by a file, which makes the save fail.
    ASSERT_EQ(mkdir(SONG_FILE_NAME, 0755), 0);
    set_song(worked_example);
    renumber_song();
    save_song();
    ASSERT_EQ(host.pauses.size(), 2u);
    EXPECT_EQ(host.pauses[0].ms, 1000);
    // The 27 bytes cannot be centred evenly: 26 columns are left before them and 27 after.
    EXPECT_EQ(screen_text(host.pauses[0].screen, 12, 27, 53), failed_message);
    EXPECT_EQ(screen_text(host.pauses[0].screen, 12, 1, 26), std::string(26, ' '));
    EXPECT_EQ(screen_text(host.pauses[0].screen, 12, 54, 80), std::string(27, ' '));
    EXPECT_EQ(host.pauses[0].screen.cells[11][29].kind, CELL_LEAD);  // 保 at column 30
    EXPECT_TRUE(screen_blank(text_screen));
}

// A bad file loads as the empty song; saving that must not lose the file,
// nor any number of later saves: it is kept under a name of its own that no
// save takes again, and the backup stays the last song replaced.
TEST_F(SongFileTest, BadFileLoadedAndSavedCanBeRecovered) {
    // 40000 does not fit 16 bits, so the whole file is refused, with the good notes before it.
    const std::string bad = "  60 480 62 480\n  64 40000\n";
    write_file(SONG_FILE_NAME, bad);
    load_song();
    ASSERT_EQ(note_count, 0);
    renumber_song();
    save_song();
    EXPECT_EQ(read_file(SONG_FILE_NAME), " \n");
    EXPECT_EQ(read_file(BAD_FILE_NAME), bad);
    // There is no backup yet, because the file that was replaced was no song.
    EXPECT_EQ(dir.names(), (std::set<std::string>{SONG_FILE_NAME, BAD_FILE_NAME}));
    // Each of these saves replaces a good file, so the backup becomes the empty song while the
    // kept file stays as it is.
    for (int save = 0; save < 3; ++save) save_song();
    EXPECT_EQ(read_file(BAD_FILE_NAME), bad);
    EXPECT_EQ(read_file(BACKUP_FILE_NAME), " \n");

    // Another bad file in its place: kept beside the first, which stays.
    const std::string utf16 = std::string("\xFF\xFE" "6\0" "0\0", 6);
    write_file(SONG_FILE_NAME, utf16);
    // No load comes before this save, so the save itself has to find that the file it replaces is
    // no song.
    save_song();
    EXPECT_EQ(read_file(BAD_FILE_NAME), bad);
    // The first name is taken, so the second bad file gets the same name with .1 added.
    EXPECT_EQ(read_file(std::string(BAD_FILE_NAME) + ".1"), utf16);
    EXPECT_EQ(read_file(BACKUP_FILE_NAME), " \n");
    EXPECT_EQ(dir.names(), (std::set<std::string>{SONG_FILE_NAME, BACKUP_FILE_NAME, BAD_FILE_NAME,
                                                  std::string(BAD_FILE_NAME) + ".1"}));
}

// A file the user may write but not read cannot be told from a bad one: it
// is kept whole too.
TEST_F(SongFileTest, UnreadableFileThatASaveReplacesIsKept) {
    write_file(SONG_FILE_NAME, old_file);
    ASSERT_EQ(chmod(SONG_FILE_NAME, 0200), 0);
    // Root may read a file whatever its mode. Run as root, the test therefore gives the file to
    // nobody, for whom the owner bits 0200 allow writing but not reading; a group of -1 leaves the
    // group unchanged.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(SONG_FILE_NAME, AsNobody::NOBODY, static_cast<gid_t>(-1)), 0);
    }
    {
        // Lasts to the end of the block, so that the chmod and the checks below run as the user
        // who started the test.
        AsNobody nobody(dir);
        saved(new_song);
    }
    EXPECT_EQ(message_shown(25, 56), saved_message);
    // Adds the owner's right to read, without which an ordinary user could not compare the
    // contents.
    ASSERT_EQ(chmod(BAD_FILE_NAME, 0600), 0);
    EXPECT_EQ(read_file(BAD_FILE_NAME), old_file);
    // The old file is under the bad name alone: it could not be read as a song, so it did not
    // become the backup.
    EXPECT_EQ(dir.names(), (std::set<std::string>{SONG_FILE_NAME, BAD_FILE_NAME}));
}

// ---- numbers out of range ---------------------------------------------------

// A number is bad as soon as it leaves the 16-bit range; the digits after
// that are not read (a gigabyte of them once took seconds).
TEST_F(SongFileTest, DigitsPastTheRangeAreNotRead) {
    // This is 8 MiB of digits. The value passes 32767 at the sixth digit, as 111111, and that
    // already decides the file is bad.
    write_file(SONG_FILE_NAME, "60 480 " + std::string(8 << 20, '1') + " 62 480\n");
    // The counts cover the whole process and only grow, so the difference between two of them is
    // what was read in between.
    auto before = io_counts();
    if (!before) GTEST_SKIP() << "/proc/self/io does not say how much was read";
    set_song(new_song);
    load_song();
    auto after = io_counts();
    EXPECT_EQ(note_count, 0);
    // 1 MiB leaves room for a load that reads in blocks and for reading /proc/self/io itself, and
    // is still far below the size of the file.
    EXPECT_LT(after->read - before->read, 1u << 20);
}

}  // namespace
