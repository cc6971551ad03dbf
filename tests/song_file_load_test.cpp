// The song file as 7 reads it: what a load reads and refuses, the message
// of a bad file, the limit of 6000 notes; and the same text read by the
// text reader a block at a time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "song/load_save.h"
#include "song/song_file.h"
#include "song/song_text.h"
#include "tests/injected_faults.h"
#include "tests/song_file_fixture.h"

namespace {

using namespace song_file_tests;

// ---- reading --------------------------------------------------------------

struct LoadCase {
    const char* name;
    std::optional<std::string> file;  // nullopt: no file
    Notes loaded;
    std::optional<Notes> renumbered;  // when renumbering changes the loaded notes
    bool bad = false;                 // no song file: the load says so
};

constexpr bool BAD = true;

// "  ZIMBELA.TXT  を読み込めませんでした。 " in Shift-JIS: 40 bytes, from column 21.
const std::string not_read_message =
    "  ZIMBELA.TXT  \x82\xf0\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81\x42 ";

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class SongFileLoadTest : public SongFileTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(SongFileLoadTest, LoadsTheSongOrNone) {
    const LoadCase& c = GetParam();
    if (c.file) write_file(SONG_FILE_NAME, *c.file);
    const auto names_before = dir.names();
    set_song({{50, 1}, {51, 2}, {52, 3}});
    cursor = 2;
    staff_offset = -6;
    measure_length = 1000;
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
        EXPECT_EQ(host.now_ms - start, 1200u);
    } else {
        // No message: the screen is cleared, then the 200 ms pause.
        EXPECT_EQ(host.now_ms - start, 200u);
    }
    EXPECT_TRUE(screen_blank(text_screen));
    EXPECT_EQ(dir.names(), names_before);

    renumber_song();
    EXPECT_EQ(song(), c.renumbered.value_or(c.loaded));
}

// The text reader gives the same, whatever blocks the text comes in.
TEST_P(SongFileLoadTest, TextReadsAlikeInAnyBlocks) {
    const LoadCase& c = GetParam();
    if (!c.file) GTEST_SKIP() << "no text";
    static Note notes[MAX_NOTES];
    const std::span<const char> text(*c.file);
    for (std::size_t piece : {1, 2, 3, 4096}) {
        SongTextReader reader;
        song_text_begin(reader, notes);
        for (std::size_t at = 0; at < text.size(); at += piece)
            if (!song_text_feed(reader, text.subspan(at, std::min(piece, text.size() - at)))) break;
        SongTextResult result = song_text_end(reader);
        EXPECT_EQ(result.good, !c.bad) << "in pieces of " << piece;
        Notes got;
        for (int i = 0; i < result.count; ++i) got.emplace_back(notes[i].pitch, notes[i].length);
        EXPECT_EQ(got, c.loaded) << "in pieces of " << piece;
    }
}

const std::string crlf_worked_example =
    "  60 480 62 480 64 1440\r\n  65 480 67 960 -2 5\r\n  0 480 72 1920\r\n";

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
    EXPECT_EQ(note_table[0].pitch, PITCH_END);
}

// " (Too many open files) " centred on row 13.
const std::string too_many_files = " (Too many open files) ";

// A file that could not be read is no bad file: the load says why, and the
// song in memory stays as it was.
TEST_F(SongFileTest, AFileThatCouldNotBeOpenedIsAReadError) {
    write_file(SONG_FILE_NAME, worked_example_file);
    set_song(new_song);
    cursor = 2;
    {
        injected::Faults faults;
        injected::plan.read_open_errno = EMFILE;
        load_song();
    }
    EXPECT_EQ(song(), new_song);
    EXPECT_EQ(cursor, 2);
    ASSERT_EQ(host.pauses.size(), 2u);
    EXPECT_EQ(screen_text(host.pauses[0].screen, 12, 21, 60), not_read_message);
    EXPECT_EQ(screen_text(host.pauses[0].screen, 13, 29, 51), too_many_files);
    EXPECT_TRUE(screen_blank(text_screen));

    FileError error;
    {
        injected::Faults faults;
        injected::plan.read_open_errno = EMFILE;
        EXPECT_EQ(read_song_file_state(SONG_FILE_NAME, error), SongFileState::Unreadable);
        EXPECT_EQ(song_file_state(SONG_FILE_NAME), SongFileState::Unreadable);
    }
    EXPECT_EQ(error.code, EMFILE);
    EXPECT_EQ(song(), new_song);
    // Read again once it can be, it is the song it always was.
    EXPECT_EQ(read_song_file_state(SONG_FILE_NAME, error), SongFileState::Good);
    EXPECT_EQ(song(), worked_example);
}

std::string pairs(int count, const char* pair) {
    std::string file;
    for (int i = 0; i < count; ++i) file += pair;
    return file;
}

struct LimitCase {
    const char* name;
    std::string file;
    int16_t notes;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class SongFileLimitTest : public SongFileTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(SongFileLimitTest, ReadsAtMostSixThousandNotes) {
    write_file(SONG_FILE_NAME, GetParam().file);
    load_song();
    EXPECT_EQ(note_count, GetParam().notes);
    EXPECT_EQ(note_table[note_count].pitch, PITCH_END);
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

// ---- numbers out of range ---------------------------------------------------

// A number is bad as soon as it leaves the 16-bit range; the digits after
// that are not read (a gigabyte of them once took seconds).
TEST_F(SongFileTest, DigitsPastTheRangeAreNotRead) {
    write_file(SONG_FILE_NAME, "60 480 " + std::string(8 << 20, '1') + " 62 480\n");
    auto before = io_counts();
    if (!before) GTEST_SKIP() << "/proc/self/io does not say how much was read";
    set_song(new_song);
    load_song();
    auto after = io_counts();
    EXPECT_EQ(note_count, 0);
    EXPECT_LT(after->read - before->read, 1u << 20);
}

}  // namespace
