// The recovery file: unsaved edits are written to ZIMBELA.SAV when the
// program ends or 7 loads over them, and only then, never over or through
// what stands under its name.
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

// What stands under the recovery file's name is never written into, over or
// through: the edits go to the next free name.
struct InTheWayCase {
    const char* name;
    void (*make)();  // puts something at ZIMBELA.SAV
};

void PrintTo(const InTheWayCase& c, std::ostream* os) { *os << c.name; }

const InTheWayCase in_the_way_cases[] = {
    {"Directory", [] { mkdir(RECOVERY_FILE_NAME, 0755); }},
    {"Fifo", [] { mkfifo(RECOVERY_FILE_NAME, 0644); }},
    {"LinkToAnotherFile",
     [] {
         mkdir("elsewhere", 0755);
         write_file("elsewhere/notes.txt", "my notes\n");
         ASSERT_EQ(symlink("elsewhere/notes.txt", RECOVERY_FILE_NAME), 0);
     }},
    {"DanglingLink", [] { ASSERT_EQ(symlink("elsewhere/nothing.txt", RECOVERY_FILE_NAME), 0); }},
    {"LinkToTheSong", [] { ASSERT_EQ(symlink(SONG_FILE_NAME, RECOVERY_FILE_NAME), 0); }},
    {"AnotherRunsRecoveryFile", [] { write_file(RECOVERY_FILE_NAME, "  72 960\n"); }},
    {"ReadOnlyFile",
     [] {
         write_file(RECOVERY_FILE_NAME, "  72 960\n");
         chmod(RECOVERY_FILE_NAME, 0444);
     }},
};

// Every name in the directory and below, with what it holds: the bytes of a
// file, where a link points, "(dir)" or "(fifo)".
std::map<std::string, std::string> contents() {
    std::map<std::string, std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(".")) {
        const std::string name = entry.path().lexically_relative(".").string();
        if (entry.is_symlink()) found[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
        else if (entry.is_directory()) found[name] = "(dir)";
        else if (entry.is_fifo()) found[name] = "(fifo)";
        else found[name] = read_file(name);
    }
    return found;
}

class RecoveryInTheWayTest : public RecoveryTest, public ::testing::WithParamInterface<InTheWayCase> {};

TEST_P(RecoveryInTheWayTest, EditsGoToTheNextFreeName) {
    write_file(SONG_FILE_NAME, song_file);
    GetParam().make();
    auto before = contents();
    run("+9", nullptr);
    const std::string next = std::string(RECOVERY_FILE_NAME) + ".1";
    EXPECT_EQ(read_file(next), "  60 480 60 480 62 480\n");
    auto after = contents();
    after.erase(next);
    EXPECT_EQ(after, before) << "what stood there, and the song, are as they were";
    EXPECT_EQ(message(), "zimbela: unsaved edits kept in " + dir.path().string() + "/" + next +
                             " (rename it to ZIMBELA.TXT to load it)");
}

INSTANTIATE_TEST_SUITE_P(InTheWay, RecoveryInTheWayTest, ::testing::ValuesIn(in_the_way_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A song of a name as long as names go (254 bytes): 8 saves it with its
// backup, and unsaved edits are kept beside it under a recovery name cut to
// fit, which the message names; renamed, it loads as the edited song.
TEST_F(RecoveryTest, ASongOfTheLongestNameIsSavedAndKept) {
    const std::string name(254, 'z');
    ASSERT_TRUE(set_song_file(name.c_str(), nullptr));
    write_file(name, song_file);
    host.key(' ');
    host.keys("+8a9");
    zimbela_main();
    set_song_file(SONG_FILE_NAME, nullptr);
    EXPECT_EQ(read_file(name), "  60 480 60 480 62 480\n");
    std::set<std::string> names = dir.names();
    ASSERT_EQ(names.size(), 3u) << ::testing::PrintToString(names);
    names.erase(name);
    std::string backup, recovery;
    for (const std::string& n : names) (n.ends_with(".bak") ? backup : recovery) = n;
    EXPECT_EQ(read_file(backup), song_file);
    ASSERT_TRUE(recovery.ends_with(".sav")) << recovery;
    EXPECT_EQ(recovery.size(), std::size_t{NAME_MAX});
    EXPECT_EQ(recovery.substr(0, 200), name.substr(0, 200));
    EXPECT_EQ(read_file(recovery), "  61 480 60 480 62 480\n");
    EXPECT_EQ(message(), "zimbela: unsaved edits kept in " + dir.path().string() + "/" + recovery +
                             " (rename it to " + name + " to load it)");
}

TEST_F(RecoveryTest, TakenNamesAreSkippedInTurn) {
    write_file(RECOVERY_FILE_NAME, "first\n");
    write_file(std::string(RECOVERY_FILE_NAME) + ".1", "second\n");
    mkdir((std::string(RECOVERY_FILE_NAME) + ".2").c_str(), 0755);
    run("+9");
    EXPECT_EQ(read_file(RECOVERY_FILE_NAME), "first\n");
    EXPECT_EQ(read_file(std::string(RECOVERY_FILE_NAME) + ".1"), "second\n");
    EXPECT_EQ(read_file(std::string(RECOVERY_FILE_NAME) + ".3"), "  60 480 60 480 62 480\n");
}

// Edits kept by 7, more edits, then the end of the run: both are kept, and
// the end of the run names both.
TEST_F(RecoveryTest, SevenThenMoreEditsThenNineKeepsBoth) {
    run("+a7.9");
    EXPECT_EQ(read_file(RECOVERY_FILE_NAME), "  61 480 60 480 62 480\n");
    const std::string second = std::string(RECOVERY_FILE_NAME) + ".1";
    EXPECT_EQ(read_file(second), "  0 480 62 480\n");
    EXPECT_EQ(message(), "zimbela: the song that 7 replaced is kept in " + where() +
                             " (rename it to ZIMBELA.TXT to load it)\n"
                             "zimbela: unsaved edits kept in " + dir.path().string() + "/" + second +
                             " (rename it to ZIMBELA.TXT to load it)");
}


}  // namespace
