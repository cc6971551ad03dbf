// The recovery file: unsaved edits are written to ZIMBELA.SAV when the
// program ends or 7 loads over them, and only then.
#include "song/recovery_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "app/zimbela_main.h"
#include "console/console.h"
#include "console/host.h"
#include "console/text_screen.h"
#include "screen/machine_profile.h"
#include "song/song_file.h"
#include "song/song_store.h"
#include "song/unsaved_edits.h"
#include "test_host/test_host.h"
#include "tests/scratch_directory.h"

namespace {

const std::string song_file = " 60 480 62 480\n";

// A test host that can act when the program waits for a key (the number of
// the wait, from 1) and keeps the screen of every wait.
class RecoveryHost : public TestHost {
public:
    std::function<void(int)> on_wait;
    std::vector<TextScreen> screens;
    int waits = 0;
    void wait_key() override {
        if (!key_waiting()) {
            screens.push_back(text_screen);
            if (on_wait) on_wait(++waits);
        }
        TestHost::wait_key();
    }
};

class RecoveryTest : public ::testing::Test {
protected:
    ScratchDirectory dir;
    RecoveryHost host;

    void SetUp() override {
        reset_machine_profile();
        reset_song_store();
    }

    // Runs the program on the song file with the keys after the title key.
    void run(const std::string& keys, const char* file = song_file.c_str()) {
        if (file) write_file(SONG_FILE_NAME, file);
        host.key(' ');
        host.keys(keys);
        zimbela_main();
    }

    bool recovery_written() { return dir.names().count(RECOVERY_FILE_NAME) == 1; }

    std::string message() {
        const char* line = console_exit_message();
        return line ? line : "";
    }

    std::string where() { return dir.path().string() + "/" + RECOVERY_FILE_NAME; }
};

struct Case {
    const char* name;
    const char* keys;
    bool unsaved;
};

// Keys and whether they leave edits that ZIMBELA.TXT does not hold.
const Case cases[] = {
    {"nothing_typed", "", false},
    {"cursor_and_scroll", "\x2a/", false},
    {"measure_length", "hHnNNNN", false},
    {"play_with_and_without_the_screen", "12", false},
    {"insert_then_delete", "+-", false},
    {"pitch_up_then_down", "az", false},
    {"transpose_up_then_down", "Fv" "vvvvvvvvvvvvvvvvvvv", false},
    {"edit_then_save", "+8", false},
    {"insert", "+", true},
    {"pitch", "A", true},
    {"length", "x", true},
    {"rest", ".", true},
    {"delete", "-", true},
    {"transpose", "f", true},
    {"save_then_edit", "8.", true},
    {"edit_then_measure_length", "+hhh", true},
};

class RecoveryCaseTest : public RecoveryTest, public ::testing::WithParamInterface<Case> {};

TEST_P(RecoveryCaseTest, NineAndEscapeKeepOnlyUnsavedEdits) {
    for (char quit : {'9', '\x1b'}) {
        SCOPED_TRACE(quit == '9' ? "9" : "Escape");
        std::remove(RECOVERY_FILE_NAME);
        std::remove(BACKUP_FILE_NAME);
        reset_song_store();
        RecoveryHost fresh;
        fresh.key(' ');
        fresh.keys(GetParam().keys);
        fresh.key(static_cast<uint8_t>(quit));
        write_file(SONG_FILE_NAME, song_file);
        zimbela_main();
        ASSERT_EQ(recovery_written(), GetParam().unsaved);
        if (std::string(GetParam().keys).find('8') == std::string::npos) {
            EXPECT_EQ(read_file(SONG_FILE_NAME), song_file) << "quitting never saves ZIMBELA.TXT";
        }
        if (GetParam().unsaved) {
            // The song as 8 would have written it.
            std::string kept = read_file(RECOVERY_FILE_NAME);
            save_song();
            EXPECT_EQ(kept, read_file(SONG_FILE_NAME));
            EXPECT_EQ(message(), "zimbela: unsaved edits kept in " + where() + " (rename it to ZIMBELA.TXT to load it)");
        } else {
            EXPECT_EQ(message(), "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, RecoveryCaseTest, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecoveryTest, RecoveryFileLoadsAsTheEditedSong) {
    run("+A.s9");
    std::vector<Note> edited(note_table, note_table + note_count);
    ASSERT_TRUE(recovery_written());
    ASSERT_EQ(std::rename(RECOVERY_FILE_NAME, SONG_FILE_NAME), 0);
    load_song();
    ASSERT_EQ(note_count, static_cast<int16_t>(edited.size()));
    for (int16_t i = 0; i < note_count; ++i) {
        EXPECT_EQ(note_table[i].pitch, edited[i].pitch);
        EXPECT_EQ(note_table[i].length, edited[i].length);
    }
}

TEST_F(RecoveryTest, SevenKeepsTheEditsItLoadsOverWithoutAWord) {
    // The screen after a 7 with nothing unsaved, to compare with.
    run("79");
    TextScreen plain = host.screens.back();
    std::remove(RECOVERY_FILE_NAME);

    reset_song_store();
    RecoveryHost edited;
    edited.keys(" +a79");
    zimbela_main();
    EXPECT_EQ(read_file(RECOVERY_FILE_NAME), "  61 480 60 480 62 480\n");
    EXPECT_EQ(read_file(SONG_FILE_NAME), song_file);
    // The screen after the 7 is the loaded song, nothing more.
    const TextScreen& after = edited.screens.back();
    for (int r = 0; r < SCREEN_ROWS; ++r)
        for (int c = 0; c < SCREEN_COLUMNS; ++c)
            ASSERT_EQ(after.cells[r][c].byte, plain.cells[r][c].byte) << "row " << r + 1 << " column " << c + 1;
    // Nothing unsaved at the end; the end of the run says where the song is.
    EXPECT_EQ(message(), "zimbela: the song that 7 replaced is kept in " + where() +
                             " (rename it to ZIMBELA.TXT to load it)");
}

TEST_F(RecoveryTest, SevenWithNothingUnsavedWritesNothing) {
    run("h7+-79");
    EXPECT_FALSE(recovery_written());
    EXPECT_EQ(message(), "");
}

TEST_F(RecoveryTest, AFailedSaveLeavesTheEditsUnsaved) {
    write_file(SONG_FILE_NAME, song_file);
    // After the load a directory takes the song file's place: the save fails.
    host.on_wait = [](int wait) {
        if (wait == 3) {
            std::remove(SONG_FILE_NAME);
            mkdir(SONG_FILE_NAME, 0755);
        }
    };
    run("+89", nullptr);
    EXPECT_TRUE(recovery_written());
    EXPECT_EQ(read_file(RECOVERY_FILE_NAME), "  60 480 60 480 62 480\n");
}

TEST_F(RecoveryTest, ARecoveryFileThatCannotBeWrittenIsReported) {
    ASSERT_EQ(mkdir(RECOVERY_FILE_NAME, 0755), 0);
    run("+9");
    struct stat st;
    ASSERT_EQ(stat(RECOVERY_FILE_NAME, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(message(), "zimbela: unsaved edits lost: " + where() + " could not be written");
}

TEST_F(RecoveryTest, RepeatMarksRepairedAfterTheLoadAreNoEdit) {
    // The span of 9 is cut to the one note before the mark.
    run("9", " 60 480 -2 9 62 480\n");
    EXPECT_EQ(note_table[1].length, 1);
    EXPECT_FALSE(recovery_written());
}

TEST_F(RecoveryTest, AnEmptyOrBadFileGivesAnEmptySongThatIsNotUnsaved) {
    for (const char* file : std::initializer_list<const char*>{"", "60 480 62", nullptr}) {
        SCOPED_TRACE(file ? file : "(no file)");
        std::remove(SONG_FILE_NAME);
        reset_song_store();
        RecoveryHost fresh;
        fresh.keys(" 9");
        if (file) write_file(SONG_FILE_NAME, file);
        zimbela_main();
        EXPECT_FALSE(recovery_written());
    }
}

// What the host runs when a signal or a hang-up ends the program: at any
// wait or pause, the unsaved edits are kept and the line is left.
TEST_F(RecoveryTest, ForcedExitDuringPlayKeepsUnsavedEdits) {
    bool ran = false;
    std::string kept, said;
    host.on_tone = [&](const ToneEvent& event) {
        if (event.hz != 0 && !ran) {
            ran = true;
            console_run_forced_exit();
            kept = read_file(RECOVERY_FILE_NAME);
            said = message();
        }
    };
    run("+a1");
    ASSERT_TRUE(ran);
    EXPECT_EQ(kept, "  61 480 60 480 62 480\n");
    EXPECT_EQ(said, "zimbela: unsaved edits kept in " + where() + " (rename it to ZIMBELA.TXT to load it)");
}

TEST_F(RecoveryTest, ForcedExitWithNothingUnsavedWritesNothing) {
    bool ran = false;
    host.on_wait = [&](int wait) {
        // Before the 8: the insert is deleted again, the measure length moved.
        if (wait == 6) {
            ran = true;
            console_run_forced_exit();
            EXPECT_FALSE(recovery_written());
            EXPECT_EQ(message(), "");
        }
    };
    run("hh+-8");
    ASSERT_TRUE(ran);
}

TEST_F(RecoveryTest, ForcedExitOnTheTitleWritesNothing) {
    write_file(SONG_FILE_NAME, song_file);
    host.on_wait = [](int wait) {
        if (wait == 1) console_run_forced_exit();
    };
    host.keys(" 9");
    zimbela_main();
    EXPECT_FALSE(recovery_written());
}

// Unsaved state around a load and a save, without the command loop.
TEST_F(RecoveryTest, LoadAndSaveClearTheUnsavedState) {
    write_file(SONG_FILE_NAME, song_file);
    load_song();
    EXPECT_FALSE(song_has_unsaved_edits()) << "before the renumbering the song is the file's";
    renumber_song();
    note_song_renumbered();
    EXPECT_FALSE(song_has_unsaved_edits());
    note_table[0].length = 240;
    EXPECT_TRUE(song_has_unsaved_edits());
    EXPECT_EQ(keep_unsaved_song(), Recovery::Written);
    save_song();
    EXPECT_FALSE(song_has_unsaved_edits());
    EXPECT_EQ(keep_unsaved_song(), Recovery::NotNeeded);
}

}  // namespace
