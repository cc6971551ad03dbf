#include "song/song_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/zimbela_main.h"
#include "console/console.h"
#include "test_host/test_host.h"
#include "console/text_screen.h"
#include "screen/machine_profile.h"
#include "song/song_store.h"
#include "tests/scratch_directory.h"
#include "tests/screen_text.h"
#include "tests/song_setup.h"

// fsync failing is a fault a test cannot bring about on a healthy disk. This
// definition stands in for the C library's in the whole test program and
// fails when a test asks it to, for directories or for files.
bool fail_directory_fsync = false;
bool fail_file_fsync = false;

extern "C" int fsync(int fd) {
    struct stat st;
    if (fstat(fd, &st) == 0 && ((S_ISDIR(st.st_mode) && fail_directory_fsync) || (S_ISREG(st.st_mode) && fail_file_fsync))) {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(syscall(SYS_fsync, fd));
}

namespace {

using Notes = std::vector<std::pair<int16_t, int16_t>>;

void set_song(const Notes& notes) {
    std::vector<Note> song;
    for (const auto& [pitch, length] : notes) song.push_back({pitch, length});
    put_notes(song);
}

Notes song() {
    Notes notes;
    for (int i = 0; i < note_count; ++i) notes.emplace_back(note_table[i].pitch, note_table[i].length);
    return notes;
}

bool screen_blank(const TextScreen& screen) {
    for (const auto& row : screen.cells)
        for (const auto& cell : row)
            if (cell.byte != ' ') return false;
    return true;
}

// A directory on another file system than the scratch directory, in
// /dev/shm, removed with everything in it; the path is empty where there is
// no such directory.
struct DirectoryElsewhere {
    std::string path;
    DirectoryElsewhere() {
        char pattern[] = "/dev/shm/zimbela-test-XXXXXX";
        struct stat here, there;
        if (!mkdtemp(pattern)) return;
        path = pattern;
        if (stat(".", &here) != 0 || stat(pattern, &there) != 0 || here.st_dev == there.st_dev) {
            rmdir(pattern);
            path.clear();
        }
    }
    ~DirectoryElsewhere() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    DirectoryElsewhere(const DirectoryElsewhere&) = delete;
    DirectoryElsewhere& operator=(const DirectoryElsewhere&) = delete;
};

// The worked example: three measures at 1920 ms, a repeat mark ending the
// second line.
const Notes worked_example = {{60, 480}, {62, 480}, {64, 1440}, {65, 480}, {67, 960}, {-2, 5}, {0, 480}, {72, 1920}};
const std::string worked_example_file = "  60 480 62 480 64 1440\n  65 480 67 960 -2 5\n  0 480 72 1920\n";

// "  ZIMBELA.TXT  に保存しました。 " and "   保存出来ませんでした。  " in Shift-JIS.
const std::string saved_message =
    "  ZIMBELA.TXT  \x82\xc9\x95\xdb\x91\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42 ";
const std::string failed_message =
    "   \x95\xdb\x91\xb6\x8f\x6f\x97\x88\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81\x42  ";

// A test host that keeps the screen as it was at every pause, and can act
// when the program waits for a key.
class RecordingHost : public TestHost {
public:
    struct Pause {
        uint16_t ms;
        TextScreen screen;
    };
    std::vector<Pause> pauses;
    std::function<void(int)> on_wait;  // called with the number of the wait, from 1
    int waits = 0;

    void pause(uint16_t ms) override {
        pauses.push_back({ms, text_screen});
        TestHost::pause(ms);
    }
    void wait_key() override {
        if (!key_waiting() && on_wait) on_wait(++waits);
        TestHost::wait_key();
    }
};

class SongFileTest : public ::testing::Test {
protected:
    ScratchDirectory dir;
    RecordingHost host;

    void SetUp() override {
        reset_machine_profile();
        reset_song_store();
        con_set_attr(attr_table[ATTR_NORMAL]);
    }

    // Renumbers and saves a song at a measure length; returns the file.
    std::string saved(const Notes& notes, int16_t length = 1920) {
        measure_length = length;
        set_song(notes);
        renumber_song();
        save_song();
        return read_file(SONG_FILE_NAME);
    }

    // The message that the save showed during its one-second pause.
    std::string message_shown(int from, int to) {
        for (const auto& p : host.pauses)
            if (p.ms == 1000) return screen_text(p.screen, 12, from, to);
        return "(no pause of 1000 ms)";
    }
};

// ---- writing ----------------------------------------------------------

TEST_F(SongFileTest, WorkedExampleIsWrittenAsItsExactBytes) {
    std::string file = saved(worked_example);
    EXPECT_EQ(file, worked_example_file);
    EXPECT_EQ(file.size(), 61u);  // 64 on DOS, where each of the 3 line ends is CR LF
}

TEST_F(SongFileTest, EmptySongIsOneSpaceAndALineBreak) {
    EXPECT_EQ(saved({}), " \n");
    load_song();
    EXPECT_EQ(note_count, 0);
}

struct LayoutCase {
    const char* name;
    Notes notes;
    int16_t measure_length;
    std::string file;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class SongFileLayoutTest : public SongFileTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(SongFileLayoutTest, LinesFollowTheMeasures) { EXPECT_EQ(saved(GetParam().notes, GetParam().measure_length), GetParam().file); }

const Notes eight_quarters = {{60, 480}, {62, 480}, {64, 480}, {65, 480}, {67, 480}, {69, 480}, {71, 480}, {72, 480}};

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
    auto numbers = [](const std::string& file) {
        std::vector<int> result;
        std::size_t at = 0;
        while (at < file.size()) {
            std::size_t used = 0;
            std::string rest = file.substr(at);
            if (rest.find_first_not_of(" \n") == std::string::npos) break;
            result.push_back(std::stoi(rest, &used));
            at += used;
        }
        return result;
    };
    const Notes notes = {{60, 480}, {62, 240}, {64, 720}, {-2, 3}, {65, 1920}, {0, 90}, {67, 45}};
    std::string at1920 = saved(notes, 1920);
    std::string at500 = saved(notes, 500);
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
    cursor = 3;
    staff_offset = -4;
    measure_length = 700;
    renumber_song();
    NoteInfo info_before[8];
    std::copy(note_info, note_info + 8, info_before);
    save_song();
    EXPECT_EQ(song(), worked_example);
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

Notes every_pitch() {
    Notes notes;
    for (int16_t p = PITCH_LOWEST; p <= PITCH_HIGHEST; ++p) notes.emplace_back(p, 480);
    notes.emplace_back(PITCH_REST, 480);
    return notes;
}

Notes many_lengths() {
    Notes notes;
    for (int16_t length : {0, 1, 29, 30, 45, 60, 90, 120, 180, 240, 360, 480, 720, 960, 1440, 1919, 1920, 1921, 4000,
                           10000, 32767})
        notes.emplace_back(69, length);
    return notes;
}

// The largest file: 6000 entries, every number at its widest.
Notes widest_song() {
    Notes notes;
    for (int i = 0; i < MAX_NOTES / 2; ++i) {
        notes.emplace_back(120, 32767);
        notes.emplace_back(-32768, 1);
    }
    return notes;
}

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class SongFileRoundTripTest : public SongFileTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(SongFileRoundTripTest, LoadGivesBackTheSavedNotes) {
    const RoundTripCase& c = GetParam();
    measure_length = c.measure_length;
    set_song(c.notes);
    renumber_song();
    const Notes expected = song();
    ASSERT_EQ(expected, c.notes) << "the case itself must be a renumbered song";
    save_song();
    std::string first = read_file(SONG_FILE_NAME);

    set_song({{50, 1}, {51, 2}});
    load_song();
    EXPECT_EQ(song(), expected);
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
    std::optional<Notes> renumbered;  // when renumbering changes the loaded notes
};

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
    // No message: the screen is cleared, then the 200 ms pause.
    EXPECT_TRUE(screen_blank(text_screen));
    EXPECT_EQ(host.now_ms - start, 200u);
    EXPECT_EQ(dir.names(), names_before);

    renumber_song();
    EXPECT_EQ(song(), c.renumbered.value_or(c.loaded));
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
        LoadCase{"OneIntegerThenTheEnd", "60 480 62", {}, {}},
        LoadCase{"EndMarkPairEndsTheSong", "60 480 -1 0 62 480", {{60, 480}}, {}},
        LoadCase{"NothingAfterTheEndMarkIsRead", "60 480 -1 0 X 7", {{60, 480}}, {}},
        LoadCase{"EndMarkAlone", "-1 0\n", {}, {}},
        LoadCase{"EndMarkWithNegativeLength", "60 480 -1 -5", {}, {}},
        LoadCase{"EndMarkWithoutLength", "60 480 -1", {}, {}},
        LoadCase{"Pitch10", "60 480 10 480", {}, {}},
        LoadCase{"Pitch1", "60 480 1 480", {}, {}},
        LoadCase{"Pitch20", "60 480 20 480", {}, {}},
        LoadCase{"Pitch121", "60 480 121 480", {}, {}},
        LoadCase{"NegativeLength", "60 480 62 -1", {}, {}},
        LoadCase{"NotAnInteger", "60 480 X", {}, {}},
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
        LoadCase{"SingleInteger", "60", {}, {}},
        LoadCase{"DosLineEnds", crlf_worked_example, worked_example, {}},
        LoadCase{"DosEndOfFileMark", crlf_worked_example + "\x1a", worked_example, {}},
        LoadCase{"NothingReadAfterTheEndOfFileMark", "60 480 62 240\x1a 64 x", {{60, 480}, {62, 240}}, {}},
        LoadCase{"EndOfFileMarkInsideAPair", "60 480 62\x1a 240", {}, {}},
        LoadCase{"OldMacLineEnds", "  60 480\r  62 480\r", {{60, 480}, {62, 480}}, {}},
        LoadCase{"SignWithoutDigits", "60 480 - 5 1", {}, {}},
        LoadCase{"TwoSigns", "60 480 --5 1", {}, {}},
        LoadCase{"SignAtTheEnd", "60 480 -", {}, {}},
        LoadCase{"HexIsNotRead", "60 480 0x10 5", {}, {}},
        LoadCase{"CommaBetween", "60,480", {}, {}},
        LoadCase{"DigitsRunIntoLetters", "60 480x", {}, {}},
        LoadCase{"DecimalPoint", "60 480.5", {}, {}},
        LoadCase{"NulByte", std::string("60 480 \0 1", 10), {}, {}},
        // Numbers that do not fit 16 bits make the file bad instead of
        // wrapping into another pitch or length.
        LoadCase{"Pitch32768", "32768 480", {}, {}},
        LoadCase{"PitchMinus32769", "60 480 -32769 1", {}, {}},
        LoadCase{"Length32768", "60 32768", {}, {}},
        LoadCase{"LengthThatWouldWrapToAQuarter", "60 66016", {}, {}},
        LoadCase{"PitchThatWouldWrapToARest", "60 480 65536 480", {}, {}},
        LoadCase{"PitchThatWouldWrapToMiddleC", "60 480 -65476 480", {}, {}},
        LoadCase{"HugeLength", "60 99999999999999999999999999999", {}, {}},
        LoadCase{"HugeNegativePitch", "-99999999999999999999999999999 1", {}, {}},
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

// ---- the message ----------------------------------------------------------

TEST_F(SongFileTest, SavedMessageIsCentredOnRow12OverTheScreenThenCleared) {
    con_set_attr(attr_table[ATTR_PANEL]);
    for (int c = 1; c <= 80; ++c) print_at(static_cast<int16_t>(c), 12, "#");
    con_set_attr(attr_table[ATTR_NORMAL]);
    saved(worked_example);

    ASSERT_EQ(host.pauses.size(), 2u);
    EXPECT_EQ(host.pauses[0].ms, 1000);
    EXPECT_EQ(host.pauses[1].ms, 200);
    const TextScreen& shown = host.pauses[0].screen;
    EXPECT_EQ(screen_text(shown, 12, 25, 56), saved_message);
    EXPECT_EQ(screen_text(shown, 12, 1, 24), std::string(24, '#'));
    EXPECT_EQ(screen_text(shown, 12, 57, 80), std::string(24, '#'));
    for (int c = 25; c <= 56; ++c) EXPECT_EQ(shown.cells[11][c - 1].attr, attr_table[ATTR_NORMAL]) << c;
    EXPECT_EQ(shown.cells[11][39].kind, CELL_LEAD);  // に at column 40
    EXPECT_EQ(shown.cells[11][40].kind, CELL_TRAIL);
    EXPECT_TRUE(screen_blank(host.pauses[1].screen));
    EXPECT_TRUE(screen_blank(text_screen));
}

TEST_F(SongFileTest, FailedMessageIsCentredOnRow12) {
    ASSERT_EQ(mkdir(SONG_FILE_NAME, 0755), 0);
    set_song(worked_example);
    renumber_song();
    save_song();
    ASSERT_EQ(host.pauses.size(), 2u);
    EXPECT_EQ(host.pauses[0].ms, 1000);
    EXPECT_EQ(screen_text(host.pauses[0].screen, 12, 27, 53), failed_message);
    EXPECT_EQ(screen_text(host.pauses[0].screen, 12, 1, 26), std::string(26, ' '));
    EXPECT_EQ(screen_text(host.pauses[0].screen, 12, 54, 80), std::string(27, ' '));
    EXPECT_EQ(host.pauses[0].screen.cells[11][29].kind, CELL_LEAD);  // 保 at column 30
    EXPECT_TRUE(screen_blank(text_screen));
}

// ---- never losing the old file ---------------------------------------------

const std::string old_file = "  60 480 62 480\n  64 1920\n";
const Notes new_song = {{72, 240}, {71, 240}, {0, 480}};

TEST_F(SongFileTest, SaveKeepsTheReplacedFileAsBackup) {
    write_file(SONG_FILE_NAME, old_file);
    std::string first = saved(new_song);
    EXPECT_EQ(first, "  72 240 71 240 0 480\n");
    EXPECT_EQ(read_file(BACKUP_FILE_NAME), old_file);
    EXPECT_EQ(message_shown(25, 56), saved_message);

    host.pauses.clear();
    EXPECT_EQ(saved({{50, 30}}), "  50 30\n");
    EXPECT_EQ(read_file(BACKUP_FILE_NAME), first);
    EXPECT_EQ(dir.names(), (std::set<std::string>{SONG_FILE_NAME, BACKUP_FILE_NAME}));
}

TEST_F(SongFileTest, FirstSaveMakesNoBackup) {
    saved(new_song);
    EXPECT_EQ(dir.names(), std::set<std::string>{SONG_FILE_NAME});
}

// A bad file loads as the empty song; saving that must not lose the file.
TEST_F(SongFileTest, BadFileLoadedAndSavedCanBeRecovered) {
    const std::string bad = "  60 480 62 480\n  64 40000\n";
    write_file(SONG_FILE_NAME, bad);
    load_song();
    ASSERT_EQ(note_count, 0);
    renumber_song();
    save_song();
    EXPECT_EQ(read_file(SONG_FILE_NAME), " \n");
    EXPECT_EQ(read_file(BACKUP_FILE_NAME), bad);
}

TEST_F(SongFileTest, BackupThatIsAlreadyALinkToTheFileIsReplacedCleanly) {
    write_file(SONG_FILE_NAME, old_file);
    ASSERT_EQ(link(SONG_FILE_NAME, BACKUP_FILE_NAME), 0);
    saved(new_song);
    EXPECT_EQ(read_file(BACKUP_FILE_NAME), old_file);
    EXPECT_EQ(dir.names(), (std::set<std::string>{SONG_FILE_NAME, BACKUP_FILE_NAME}));
}

// Where the old file cannot be linked, the backup is a copy: here the song
// is a link to a file on another file system, and the backup is made beside
// the link.
TEST_F(SongFileTest, BackupIsACopyWhereTheFileCannotBeLinked) {
    DirectoryElsewhere elsewhere;
    if (elsewhere.path.empty()) GTEST_SKIP() << "no directory on another file system in /dev/shm";
    const std::string target = elsewhere.path + "/song.txt";
    write_file(target, old_file);
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(symlink(target.c_str(), SONG_FILE_NAME), 0);
    struct stat old;
    ASSERT_EQ(stat(target.c_str(), &old), 0);
    saved(new_song);
    EXPECT_EQ(message_shown(25, 56), saved_message);
    EXPECT_EQ(read_file(target), "  72 240 71 240 0 480\n");
    EXPECT_EQ(read_file(BACKUP_FILE_NAME), old_file);
    struct stat backup;
    ASSERT_EQ(lstat(BACKUP_FILE_NAME, &backup), 0);
    EXPECT_TRUE(S_ISREG(backup.st_mode));
    EXPECT_NE(backup.st_dev, old.st_dev);  // a copy, not a link
    EXPECT_EQ(backup.st_mode & 07777, old.st_mode & 07777);
    EXPECT_EQ(dir.names(), (std::set<std::string>{SONG_FILE_NAME, BACKUP_FILE_NAME}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(elsewhere.path), {}), 1);
}

TEST_F(SongFileTest, SavedFileKeepsThePermissionsOfTheOldOne) {
    write_file(SONG_FILE_NAME, old_file);
    ASSERT_EQ(chmod(SONG_FILE_NAME, 0640), 0);
    saved(new_song);
    struct stat st;
    ASSERT_EQ(stat(SONG_FILE_NAME, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// What a failed save must leave: the message, the song in memory as it was,
// the old file whole and no temporary file.
class SongFileFailureTest : public SongFileTest {
protected:
    Notes song_before;

    void prepare(const Notes& notes) {
        write_file(SONG_FILE_NAME, old_file);
        set_song(notes);
        cursor = 1;
        staff_offset = 4;
        renumber_song();
        song_before = song();
    }

    void expect_failure_left_old_file() {
        EXPECT_EQ(message_shown(27, 53), failed_message);
        EXPECT_EQ(song(), song_before);
        EXPECT_EQ(cursor, 1);
        EXPECT_EQ(staff_offset, 4);
        EXPECT_EQ(read_file(SONG_FILE_NAME), old_file);
        EXPECT_EQ(dir.names(), std::set<std::string>{SONG_FILE_NAME});
    }
};

TEST_F(SongFileFailureTest, ReadOnlyDirectory) {
    prepare(new_song);
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
    // Permission bits do not stop root: save as nobody then.
    bool as_root = geteuid() == 0;
    if (as_root) {
        ASSERT_EQ(seteuid(65534), 0);
    }
    save_song();
    if (as_root) {
        ASSERT_EQ(seteuid(0), 0);
    }
    chmod(dir.path().c_str(), 0700);
    expect_failure_left_old_file();
}

TEST_F(SongFileFailureTest, DirectoryInPlaceOfTheFile) {
    set_song(new_song);
    renumber_song();
    song_before = song();
    ASSERT_EQ(mkdir(SONG_FILE_NAME, 0755), 0);
    save_song();
    EXPECT_EQ(message_shown(27, 53), failed_message);
    EXPECT_EQ(song(), song_before);
    struct stat st;
    ASSERT_EQ(stat(SONG_FILE_NAME, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(dir.names(), std::set<std::string>{SONG_FILE_NAME});
}

// The file size limit makes the writes fail part way through the file, as a
// full disk does.
TEST_F(SongFileFailureTest, WritesFailPartWay) {
    prepare(widest_song());
    struct rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit small = before;
    small.rlim_cur = 10000;  // the song needs some 80 000 bytes
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    save_song();
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, old_handler);
    expect_failure_left_old_file();
}

// A private mount namespace, so that the tiny file system below is seen by
// this test process only and goes away with it.
bool enter_private_mount_namespace() {
    if (unshare(CLONE_NEWNS) != 0) {
        // Not root: a user namespace may still allow it.
        uid_t uid = geteuid();
        gid_t gid = getegid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        write_file("/proc/self/setgroups", "deny");
        write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    }
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
};

TEST_F(SongFileFailureTest, FullDisk) {
    std::string here = dir.path().string();
    if (!enter_private_mount_namespace() || mount("tmpfs", here.c_str(), "tmpfs", 0, "size=16k,mode=0700") != 0)
        GTEST_SKIP() << "cannot mount a small file system here (the file size limit test covers failing writes)";
    Unmount unmount{here};
    ASSERT_EQ(chdir(here.c_str()), 0);  // into the new file system
    prepare(widest_song());
    save_song();
    expect_failure_left_old_file();
    // With room on the disk the same song saves.
    host.pauses.clear();
    set_song(new_song);
    renumber_song();
    save_song();
    EXPECT_EQ(message_shown(25, 56), saved_message);
    EXPECT_EQ(read_file(SONG_FILE_NAME), "  72 240 71 240 0 480\n");
}

// ---- numbers out of range ---------------------------------------------------

// Bytes this process has read and written so far, as the kernel counts them;
// nullopt where it does not say.
struct IoCounts {
    uint64_t read = 0, written = 0;
};

std::optional<IoCounts> io_counts() {
    std::string text = read_file("/proc/self/io");
    auto value = [&](const std::string& key) -> std::optional<uint64_t> {
        std::size_t at = text.find(key + ": ");
        if (at == std::string::npos) return std::nullopt;
        return std::stoull(text.substr(at + key.size() + 2));
    };
    auto read = value("rchar");
    auto written = value("wchar");
    if (!read || !written) return std::nullopt;
    return IoCounts{*read, *written};
}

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

// ---- files that are not plain song files ------------------------------------

// Runs the rest of a test as the user nobody when the tests run as root, so
// that permission bits count; the directory is opened to everyone for that.
class AsNobody {
public:
    explicit AsNobody(const ScratchDirectory& dir) : active_(geteuid() == 0) {
        if (!active_) return;
        chmod(dir.path().c_str(), 0777);
        if (seteuid(NOBODY) != 0) std::abort();
    }
    ~AsNobody() { end(); }
    void end() {
        if (active_ && seteuid(0) != 0) std::abort();
        active_ = false;
    }
    AsNobody(const AsNobody&) = delete;
    AsNobody& operator=(const AsNobody&) = delete;

    static constexpr uid_t NOBODY = 65534;

private:
    bool active_;
};

void make_fifo(const char* name) { ASSERT_EQ(mkfifo(name, 0644), 0); }

void make_socket(const char* name) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", name);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
}

void make_link(const char* target, const char* name) { ASSERT_EQ(symlink(target, name), 0); }

struct NotAFileCase {
    const char* name;
    void (*make)();  // puts the thing named ZIMBELA.TXT in place
};

void PrintTo(const NotAFileCase& c, std::ostream* os) { *os << c.name; }

const NotAFileCase not_a_file_cases[] = {
    {"Fifo", [] { make_fifo(SONG_FILE_NAME); }},
    {"Socket", [] { make_socket(SONG_FILE_NAME); }},
    {"LinkToAFifo",
     [] {
         make_fifo("pipe");
         make_link("pipe", SONG_FILE_NAME);
     }},
    {"LinkToDevNull", [] { make_link("/dev/null", SONG_FILE_NAME); }},
    {"LinkToDevZero", [] { make_link("/dev/zero", SONG_FILE_NAME); }},
};

class SongFileNotAFileTest : public SongFileTest, public ::testing::WithParamInterface<NotAFileCase> {
protected:
    // What is there under each name: the type, and where a link points.
    std::map<std::string, std::string> entries() {
        std::map<std::string, std::string> result;
        for (const std::string& name : dir.names()) {
            struct stat st;
            if (lstat(name.c_str(), &st) != 0) continue;
            std::string what = std::to_string(st.st_mode & S_IFMT);
            if (S_ISLNK(st.st_mode)) what += " -> " + std::filesystem::read_symlink(name).string();
            result[name] = what;
        }
        return result;
    }
};

// Opening a FIFO for reading waits for a writer; the load must not. A test
// that hangs is ended by the alarm.
TEST_P(SongFileNotAFileTest, LoadsAsTheEmptySongWithoutWaiting) {
    GetParam().make();
    set_song({{60, 480}, {62, 480}});
    alarm(10);
    load_song();
    alarm(0);
    EXPECT_EQ(note_count, 0);
    EXPECT_EQ(note_table[0].pitch, PITCH_END);
    EXPECT_TRUE(screen_blank(text_screen));
}

TEST_P(SongFileNotAFileTest, SaveFailsAndLeavesItAsItWas) {
    GetParam().make();
    set_song(new_song);
    renumber_song();
    const auto before = entries();
    alarm(10);
    save_song();
    alarm(0);
    EXPECT_EQ(message_shown(27, 53), failed_message);
    EXPECT_EQ(song(), new_song);
    EXPECT_EQ(entries(), before);
}

INSTANTIATE_TEST_SUITE_P(NotAFile, SongFileNotAFileTest, ::testing::ValuesIn(not_a_file_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Another user's link to /dev/zero cannot be linked as the backup; copying
// what it leads to would read zeros until the disk is full. The file size
// limit stands in for the disk.
TEST_F(SongFileTest, LinkToDevZeroOfAnotherUserIsNeitherCopiedNorReplaced) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to save as a user who does not own the link";
    make_link("/dev/zero", SONG_FILE_NAME);
    set_song(new_song);
    renumber_song();
    struct rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit small = before;
    small.rlim_cur = 1 << 20;
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto io_before = io_counts();
    {
        AsNobody nobody(dir);
        save_song();
    }
    auto io_after = io_counts();
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(message_shown(27, 53), failed_message);
    EXPECT_EQ(std::filesystem::read_symlink(SONG_FILE_NAME), "/dev/zero");
    EXPECT_EQ(dir.names(), std::set<std::string>{SONG_FILE_NAME});
    if (io_before && io_after) {
        EXPECT_LT(io_after->read - io_before->read, 64u * 1024);
        EXPECT_LT(io_after->written - io_before->written, 64u * 1024);
    }
}

// ---- files the user may not write ---------------------------------------------

struct ReadOnlyCase {
    const char* name;
    mode_t mode;
    bool owned_by_root;  // else by the user who saves
};

void PrintTo(const ReadOnlyCase& c, std::ostream* os) { *os << c.name; }

class SongFileReadOnlyTest : public SongFileFailureTest, public ::testing::WithParamInterface<ReadOnlyCase> {};

TEST_P(SongFileReadOnlyTest, SaveFailsAndLeavesTheFile) {
    const ReadOnlyCase& c = GetParam();
    if (c.owned_by_root && geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user";
    prepare(new_song);
    ASSERT_EQ(chmod(SONG_FILE_NAME, c.mode), 0);
    if (geteuid() == 0 && !c.owned_by_root) {
        ASSERT_EQ(chown(SONG_FILE_NAME, AsNobody::NOBODY, static_cast<gid_t>(-1)), 0);
    }
    {
        AsNobody nobody(dir);
        save_song();
    }
    struct stat st;
    ASSERT_EQ(stat(SONG_FILE_NAME, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    ASSERT_EQ(chmod(SONG_FILE_NAME, 0600), 0);  // to read it back
    expect_failure_left_old_file();
}

INSTANTIATE_TEST_SUITE_P(ReadOnly, SongFileReadOnlyTest,
                         ::testing::Values(ReadOnlyCase{"Mode444", 0444, false}, ReadOnlyCase{"Mode000", 0, false},
                                           ReadOnlyCase{"Mode555", 0555, false},
                                           ReadOnlyCase{"AnotherUsersFile", 0644, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ModeCase {
    const char* name;
    mode_t before, after;
    bool needs_root;  // root may write a file of mode 000
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class SongFileModeTest : public SongFileTest, public ::testing::WithParamInterface<ModeCase> {};

// The saved file keeps the old permission bits, but its owner can always
// read it back.
TEST_P(SongFileModeTest, SavedFileKeepsTheBitsAndTheOwnerMayReadAndWrite) {
    const ModeCase& c = GetParam();
    if (c.needs_root && geteuid() != 0) GTEST_SKIP() << "only root may save over a file of mode 000";
    write_file(SONG_FILE_NAME, old_file);
    ASSERT_EQ(chmod(SONG_FILE_NAME, c.before), 0);
    saved(new_song);
    EXPECT_EQ(message_shown(25, 56), saved_message);
    struct stat st;
    ASSERT_EQ(stat(SONG_FILE_NAME, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.after);
    EXPECT_EQ(read_file(SONG_FILE_NAME), "  72 240 71 240 0 480\n");
}

INSTANTIATE_TEST_SUITE_P(Modes, SongFileModeTest,
                         ::testing::Values(ModeCase{"WriteOnly", 0200, 0600, false},
                                           ModeCase{"WriteOnlyReadableByOthers", 0244, 0644, false},
                                           ModeCase{"GroupWritable", 0660, 0660, false},
                                           ModeCase{"Private", 0600, 0600, false},
                                           ModeCase{"NoBitsAtAll", 0, 0600, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- linked song files ----------------------------------------------------------

struct LinkCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // name, what it points to
    std::string target;                                      // the file the links lead to
    bool target_exists;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class SongFileLinkTest : public SongFileTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(SongFileLinkTest, SaveReplacesTheTargetAndKeepsTheLink) {
    const LinkCase& c = GetParam();
    ASSERT_EQ(mkdir("songs", 0755), 0);
    if (c.target_exists) write_file(c.target, old_file);
    for (const auto& [name, points_to] : c.links) {
        std::string to = points_to == "ABSOLUTE" ? (dir.path() / c.target).string() : points_to;
        ASSERT_EQ(symlink(to.c_str(), name.c_str()), 0) << name;
    }
    std::map<std::string, std::string> links_before;
    for (const auto& [name, points_to] : c.links) links_before[name] = std::filesystem::read_symlink(name).string();
    const auto names_before = dir.names();

    load_song();
    EXPECT_EQ(song(), c.target_exists ? (Notes{{60, 480}, {62, 480}, {64, 1920}}) : Notes{});
    saved(new_song);

    EXPECT_EQ(message_shown(25, 56), saved_message);
    EXPECT_EQ(read_file(c.target), "  72 240 71 240 0 480\n");
    for (const auto& [name, points_to] : links_before)
        EXPECT_EQ(std::filesystem::read_symlink(name).string(), points_to) << name;
    auto names_after = names_before;
    if (c.target_exists) {
        EXPECT_EQ(read_file(BACKUP_FILE_NAME), old_file);
        EXPECT_FALSE(std::filesystem::is_symlink(BACKUP_FILE_NAME));
        names_after.insert(BACKUP_FILE_NAME);
    }
    EXPECT_EQ(dir.names(), names_after);
    std::set<std::string> in_songs;
    for (const auto& entry : std::filesystem::directory_iterator("songs"))
        in_songs.insert("songs/" + entry.path().filename().string());
    std::set<std::string> expected_in_songs{c.target};
    for (const auto& link : c.links)
        if (link.first.starts_with("songs/")) expected_in_songs.insert(link.first);
    EXPECT_EQ(in_songs, expected_in_songs);

    load_song();
    EXPECT_EQ(song(), new_song);
}

INSTANTIATE_TEST_SUITE_P(
    Links, SongFileLinkTest,
    ::testing::Values(LinkCase{"IntoASubdirectory", {{SONG_FILE_NAME, "songs/mine.txt"}}, "songs/mine.txt", true},
                      LinkCase{"AbsolutePath", {{SONG_FILE_NAME, "ABSOLUTE"}}, "songs/mine.txt", true},
                      LinkCase{"ChainOfLinks", {{"songs/link", "mine.txt"}, {SONG_FILE_NAME, "songs/link"}},
                               "songs/mine.txt", true},
                      LinkCase{"LinkToAFileStillToBeMade", {{SONG_FILE_NAME, "songs/new.txt"}}, "songs/new.txt", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SongFileTest, LinkThatLeadsToItselfIsNoFile) {
    make_link(SONG_FILE_NAME, SONG_FILE_NAME);
    set_song(new_song);
    load_song();
    EXPECT_EQ(note_count, 0);
    set_song(new_song);
    renumber_song();
    save_song();
    EXPECT_EQ(message_shown(27, 53), failed_message);
    EXPECT_EQ(std::filesystem::read_symlink(SONG_FILE_NAME), SONG_FILE_NAME);
    EXPECT_EQ(dir.names(), std::set<std::string>{SONG_FILE_NAME});
}

// Whether `copy` gives nobody more than `original` did: where the owner or
// the group changed, the group and the others of the copy get at most what
// the original gave to all of owner, group and others.
testing::AssertionResult no_more_permissive(const struct stat& original, const struct stat& copy) {
    mode_t o = original.st_mode & 0777, c = copy.st_mode & 0777;
    bool same_people = original.st_uid == copy.st_uid && original.st_gid == copy.st_gid;
    mode_t allowed = same_people ? o : (o & (o >> 3) & (o >> 6) & 07) * 011;
    if ((c & 077 & ~allowed) == 0) return testing::AssertionSuccess();
    char text[80];
    std::snprintf(text, sizeof text, "original 0%o of %u:%u, copy 0%o of %u:%u", o, original.st_uid, original.st_gid, c,
                  copy.st_uid, copy.st_gid);
    return testing::AssertionFailure() << text;
}

struct ForeignFileCase {
    const char* name;
    uid_t owner;
    gid_t group;
    mode_t mode;
    bool as_nobody;
};

void PrintTo(const ForeignFileCase& c, std::ostream* os) { *os << c.name; }

class SongFileForeignFileTest : public SongFileTest, public ::testing::WithParamInterface<ForeignFileCase> {};

// A link to another user's file on another file system: the backup beside
// the link cannot be a hard link, so it is a copy, and neither the copy nor
// the new file may give anyone more than the file did.
TEST_P(SongFileForeignFileTest, CopiesAreNoMorePermissive) {
    const ForeignFileCase& c = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make another user's file";
    DirectoryElsewhere elsewhere;
    if (elsewhere.path.empty()) GTEST_SKIP() << "no directory on another file system in /dev/shm";
    ASSERT_EQ(chmod(elsewhere.path.c_str(), 0777), 0);
    const std::string target = elsewhere.path + "/song.txt";
    write_file(target, old_file);
    ASSERT_EQ(chown(target.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
    struct stat original;
    ASSERT_EQ(stat(target.c_str(), &original), 0);
    make_link(target.c_str(), SONG_FILE_NAME);
    set_song(new_song);
    renumber_song();
    {
        std::optional<AsNobody> nobody;
        if (c.as_nobody) nobody.emplace(dir);
        save_song();
    }
    EXPECT_EQ(message_shown(25, 56), saved_message);
    EXPECT_EQ(read_file(target), "  72 240 71 240 0 480\n");
    EXPECT_TRUE(std::filesystem::is_symlink(SONG_FILE_NAME));
    EXPECT_EQ(read_file(BACKUP_FILE_NAME), old_file);
    struct stat backup, saved_file;
    ASSERT_EQ(lstat(BACKUP_FILE_NAME, &backup), 0);
    ASSERT_EQ(stat(target.c_str(), &saved_file), 0);
    EXPECT_TRUE(S_ISREG(backup.st_mode));
    EXPECT_TRUE(no_more_permissive(original, backup));
    EXPECT_TRUE(no_more_permissive(original, saved_file));
    if (!c.as_nobody) {
        // Root saving a user's file leaves it, and its backup, the user's.
        EXPECT_EQ(saved_file.st_uid, c.owner);
        EXPECT_EQ(saved_file.st_gid, c.group);
        EXPECT_EQ(saved_file.st_mode & 0777, c.mode);
        EXPECT_EQ(backup.st_uid, c.owner);
        EXPECT_EQ(backup.st_mode & 0777, c.mode);
    }
}

INSTANTIATE_TEST_SUITE_P(Foreign, SongFileForeignFileTest,
                         ::testing::Values(ForeignFileCase{"RootSavesAUsersFile", 1234, 1234, 0640, false},
                                           ForeignFileCase{"UserSavesRootsFile", 0, 1234, 0646, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the backup is a service ----------------------------------------------------

struct BlockedBackupCase {
    const char* name;
    void (*make)();  // puts something that cannot be replaced at ZIMBELA.BAK
};

void PrintTo(const BlockedBackupCase& c, std::ostream* os) { *os << c.name; }

class SongFileBlockedBackupTest : public SongFileTest, public ::testing::WithParamInterface<BlockedBackupCase> {};

TEST_P(SongFileBlockedBackupTest, SaveStillHappens) {
    write_file(SONG_FILE_NAME, old_file);
    GetParam().make();
    const auto names_before = dir.names();
    EXPECT_EQ(saved(new_song), "  72 240 71 240 0 480\n");
    EXPECT_EQ(message_shown(25, 56), saved_message);
    EXPECT_TRUE(std::filesystem::is_directory(BACKUP_FILE_NAME));
    EXPECT_EQ(dir.names(), names_before);
}

INSTANTIATE_TEST_SUITE_P(BlockedBackup, SongFileBlockedBackupTest,
                         ::testing::Values(BlockedBackupCase{"EmptyDirectory", [] { mkdir(BACKUP_FILE_NAME, 0755); }},
                                           BlockedBackupCase{"DirectoryWithAFile",
                                                             [] {
                                                                 mkdir(BACKUP_FILE_NAME, 0755);
                                                                 write_file(std::string(BACKUP_FILE_NAME) + "/x", "x");
                                                             }}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- temporary files left by a killed save --------------------------------------

void make_file_aged(const std::string& name, int minutes) {
    write_file(name, "left over");
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= minutes * 60;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
}

// Temporary names once came from the process id, which repeats in a
// container; a hundred leftovers then blocked every save.
TEST_F(SongFileTest, LeftoversUnderOurProcessIdDoNotBlockTheSave) {
    write_file(SONG_FILE_NAME, old_file);
    std::set<std::string> leftovers;
    for (int n = 0; n < 100; ++n)
        for (const char* base : {SONG_FILE_NAME, BACKUP_FILE_NAME})
            leftovers.insert(std::string(base) + "." + std::to_string(getpid()) + "-" + std::to_string(n) + ".tmp");
    for (const std::string& name : leftovers) write_file(name, "left over");
    EXPECT_EQ(saved(new_song), "  72 240 71 240 0 480\n");
    EXPECT_EQ(message_shown(25, 56), saved_message);
    EXPECT_EQ(read_file(BACKUP_FILE_NAME), old_file);
    // They are new: they stay.
    leftovers.insert({SONG_FILE_NAME, BACKUP_FILE_NAME});
    EXPECT_EQ(dir.names(), leftovers);
}

TEST_F(SongFileTest, OldLeftoversOfOurNamesAreRemovedByTheNextSave) {
    write_file(SONG_FILE_NAME, old_file);
    const std::set<std::string> removed = {
        "ZIMBELA.TXT.0123456789abcdef.tmp", "ZIMBELA.BAK.fedcba9876543210.tmp",
        "ZIMBELA.TXT.12-3.tmp",  // as the names were once made
    };
    const std::set<std::string> kept_old = {
        "ZIMBELA.TXT.0123456789abcdeg.tmp", "ZIMBELA.TXT.0123456789abcde.tmp", "ZIMBELA.TXT.0123456789abcdef.tmp.x",
        "ZIMBELA.TXT.tmp",                  "OTHER.TXT.0123456789abcdef.tmp",  "ZIMBELA.TXT.12-.tmp",
    };
    const std::string fresh = "ZIMBELA.TXT.aaaaaaaaaaaaaaaa.tmp";
    const std::string old_directory = "ZIMBELA.TXT.bbbbbbbbbbbbbbbb.tmp";
    for (const std::string& name : removed) make_file_aged(name, 20);
    for (const std::string& name : kept_old) make_file_aged(name, 20);
    make_file_aged(fresh, 1);
    ASSERT_EQ(mkdir(old_directory.c_str(), 0755), 0);

    saved(new_song);

    EXPECT_EQ(message_shown(25, 56), saved_message);
    std::set<std::string> expected = kept_old;
    expected.insert({fresh, old_directory, SONG_FILE_NAME, BACKUP_FILE_NAME});
    EXPECT_EQ(dir.names(), expected);
}

// ---- a failing flush to the disk ------------------------------------------------

TEST_F(SongFileTest, DirectoryFlushFailingAfterTheRenameStillSaysSaved) {
    write_file(SONG_FILE_NAME, old_file);
    fail_directory_fsync = true;
    std::string file = saved(new_song);
    fail_directory_fsync = false;
    EXPECT_EQ(message_shown(25, 56), saved_message);
    EXPECT_EQ(file, "  72 240 71 240 0 480\n");
    EXPECT_EQ(dir.names(), (std::set<std::string>{SONG_FILE_NAME, BACKUP_FILE_NAME}));
}

TEST_F(SongFileFailureTest, FileFlushFailing) {
    prepare(new_song);
    fail_file_fsync = true;
    save_song();
    fail_file_fsync = false;
    expect_failure_left_old_file();
}

// ---- writing the song under another name ----------------------------------------

TEST_F(SongFileTest, WriteSongFileWritesTheSongUnderTheNameGiven) {
    write_file(SONG_FILE_NAME, old_file);
    measure_length = 1920;
    set_song(worked_example);
    renumber_song();
    print_at(1, 12, "%s", "the editor");
    const TextScreen screen_before = text_screen;

    EXPECT_TRUE(write_song_file("ZIMBELA.SAV", nullptr));
    EXPECT_EQ(read_file("ZIMBELA.SAV"), worked_example_file);
    EXPECT_EQ(read_file(SONG_FILE_NAME), old_file);
    EXPECT_EQ(dir.names(), (std::set<std::string>{SONG_FILE_NAME, "ZIMBELA.SAV"}));
    // No message and no pause: the caller shows what it needs.
    EXPECT_TRUE(host.pauses.empty());
    EXPECT_EQ(screen_text(text_screen, 12, 1, 80), screen_text(screen_before, 12, 1, 80));

    set_song(new_song);
    renumber_song();
    EXPECT_TRUE(write_song_file("ZIMBELA.SAV", "ZIMBELA.SV0"));
    EXPECT_EQ(read_file("ZIMBELA.SAV"), "  72 240 71 240 0 480\n");
    EXPECT_EQ(read_file("ZIMBELA.SV0"), worked_example_file);
    EXPECT_EQ(song(), new_song);
}

TEST_F(SongFileTest, WriteSongFileSaysWhenTheFileIsNotInPlace) {
    ASSERT_EQ(mkdir("ZIMBELA.SAV", 0755), 0);
    set_song(new_song);
    renumber_song();
    EXPECT_FALSE(write_song_file("ZIMBELA.SAV", nullptr));
    EXPECT_FALSE(write_song_file("no/such/directory/ZIMBELA.SAV", nullptr));
    EXPECT_EQ(dir.names(), std::set<std::string>{"ZIMBELA.SAV"});
    EXPECT_TRUE(host.pauses.empty());
}

// ---- the keys 7 and 8 and the start-up load -------------------------------

class SongFileKeysTest : public SongFileTest {};

TEST_F(SongFileKeysTest, StartUpLoadsTheFile) {
    write_file(SONG_FILE_NAME, worked_example_file);
    host.keys(" ");  // past the title
    zimbela_main();
    EXPECT_EQ(song(), worked_example);
}

TEST_F(SongFileKeysTest, EightSavesTheEditedSong) {
    host.keys(" ++a8");
    zimbela_main();
    EXPECT_EQ(read_file(SONG_FILE_NAME), "  61 480 60 480\n");
    EXPECT_EQ(message_shown(25, 56), saved_message);
}

TEST_F(SongFileKeysTest, SevenReloadsTheFileChangedOnDiskAndKeepsTheMeasureLength) {
    write_file(SONG_FILE_NAME, worked_example_file);
    host.keys(" hhh");
    host.key(NamedKey::Right);
    host.key(NamedKey::Right);
    host.key(NamedKey::Down);
    host.keys("+7");
    // Just before the program waits for the 7, the file changes on disk.
    const int wait_for_seven = 1 + 7 + 1;  // the title, seven keys, then the 7
    host.on_wait = [](int wait) {
        if (wait == wait_for_seven) write_file(SONG_FILE_NAME, " 64 960 -2 1\n 65 30\n");
    };
    zimbela_main();
    EXPECT_EQ(song(), (Notes{{64, 960}, {-2, 1}, {65, 30}}));
    EXPECT_EQ(cursor, 0);
    EXPECT_EQ(staff_offset, 0);
    EXPECT_EQ(measure_length, 1923);
}

TEST_F(SongFileKeysTest, SevenWithABadFileEmptiesTheSongWithoutAMessage) {
    write_file(SONG_FILE_NAME, worked_example_file);
    host.keys(" 7");
    host.on_wait = [](int wait) {
        if (wait == 2) write_file(SONG_FILE_NAME, "60 480 62");
    };
    zimbela_main();
    EXPECT_EQ(note_count, 0);
    for (const auto& p : host.pauses) EXPECT_NE(p.ms, 1000);
}

}  // namespace
