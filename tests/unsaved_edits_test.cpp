// Unsaved edits: what counts as one (not a repair of repeat marks, not an
// empty or bad file), and the recovery file written when the program is
// ended from outside.
#include "song/recovery_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/zimbela_main.h"
#include "console/console.h"
#include "console/host.h"
#include "console/text_screen.h"
#include "screen/machine_profile.h"
#include "song/edit_commands.h"
#include "song/load_save.h"
#include "song/song_file.h"
#include "song/song_store.h"
#include "song/unsaved_edits.h"
#include "tests/scripted_host.h"
#include "tests/scratch_directory.h"
#include "tests/screen_text.h"
#include "tests/recovery_fixture.h"
#include "tests/song_file_fixture.h"

namespace {

using namespace recovery_tests;
using song_file_tests::AsNobody;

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
    EXPECT_FALSE(song_has_unsaved_edits()) << "the song is the file's";
    renumber_song();
    EXPECT_FALSE(song_has_unsaved_edits());
    change_length(-1);
    ASSERT_EQ(note_table[0].length, 720);
    EXPECT_TRUE(song_has_unsaved_edits());
    EXPECT_EQ(keep_unsaved_song(KeptFor::Exit), Recovery::Written);
    save_song();
    EXPECT_FALSE(song_has_unsaved_edits());
    EXPECT_EQ(keep_unsaved_song(KeptFor::Exit), Recovery::NotNeeded);
}


}  // namespace
