// The recovery file: unsaved edits are written to ZIMBELA.SAV when the
// program ends or 7 loads over them, and only then.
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
#include "song/song_file.h"
#include "song/song_store.h"
#include "song/unsaved_edits.h"
#include "tests/scripted_host.h"
#include "tests/scratch_directory.h"
#include "tests/screen_text.h"
#include "tests/song_file_fixture.h"

namespace {

using song_file_tests::AsNobody;

const std::string song_file = " 60 480 62 480\n";

// A test host that can act when the program waits for a key (the number of
// the wait, from 1) and keeps the screen of every wait.
class RecoveryHost : public ScriptedHost {
public:
    std::function<void(int)> on_wait;
    std::vector<TextScreen> screens;
    std::vector<std::string> row12_at_pauses;  // the message area of every pause of a second
    int waits = 0;
    void pause(uint16_t ms) override {
        if (ms == 1000) row12_at_pauses.push_back(screen_text(text_screen, 12, 27, 53));
        ScriptedHost::pause(ms);
    }
    void wait_key() override {
        if (!key_waiting()) {
            screens.push_back(text_screen);
            if (on_wait) on_wait(++waits);
        }
        ScriptedHost::wait_key();
    }
};

class RecoveryTest : public ::testing::Test {
protected:
    ScratchDirectory dir;
    RecoveryHost host;

    void SetUp() override {
        reset_machine_profile();
        reset_song_store();
        set_song_file(SONG_FILE_NAME, nullptr);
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

// Sets environment variables for the life of the object (nullptr: unset).
class Environment {
public:
    Environment(std::initializer_list<std::pair<const char*, const char*>> values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name);
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            if (value) setenv(name, value, 1);
            else unsetenv(name);
        }
    }
    ~Environment() {
        for (const auto& [name, old] : saved_) {
            if (old) setenv(name.c_str(), old->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A directory beside the scratch one (not inside it, which becomes read-only
// in these tests), open to everyone so that nobody may write into it.
struct SharedDirectory {
    std::string path;
    explicit SharedDirectory(const ScratchDirectory& dir, const char* name)
        : path(dir.path().parent_path().string() + "/" + dir.path().filename().string() + "-" + name) {
        std::filesystem::remove_all(path);
        mkdir(path.c_str(), 0777);
        chmod(path.c_str(), 0777);
    }
    ~SharedDirectory() { std::filesystem::remove_all(path); }
    SharedDirectory(const SharedDirectory&) = delete;
    SharedDirectory& operator=(const SharedDirectory&) = delete;
};

class RecoveryElsewhereTest : public RecoveryTest {
protected:
    // Runs the keys with the song's directory read-only (as nobody when the
    // tests run as root, since root writes anywhere).
    void run_read_only(const std::string& keys) {
        write_file(SONG_FILE_NAME, song_file);
        chmod(SONG_FILE_NAME, 0644);
        host.key(' ');
        host.keys(keys);
        chmod(dir.path().c_str(), 0555);
        const bool as_root = geteuid() == 0;
        if (as_root && seteuid(AsNobody::NOBODY) != 0) std::abort();
        zimbela_main();
        if (as_root && seteuid(0) != 0) std::abort();
        chmod(dir.path().c_str(), 0700);
    }
};

TEST_F(RecoveryElsewhereTest, NowhereBesideTheSongGoesToTheStateDirectory) {
    SharedDirectory state(dir, "state");
    Environment env{{"XDG_STATE_HOME", state.path.c_str()}};
    run_read_only("+9");
    const std::string kept = state.path + "/zimbela/" + RECOVERY_FILE_NAME;
    EXPECT_EQ(read_file(kept), "  60 480 60 480 62 480\n");
    EXPECT_EQ(message(), "zimbela: unsaved edits kept in " + kept + " (rename it to ZIMBELA.TXT to load it)");
    struct stat st;
    ASSERT_EQ(stat((state.path + "/zimbela").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(dir.names(), std::set<std::string>{SONG_FILE_NAME});
}

TEST_F(RecoveryElsewhereTest, WithoutXdgStateHomeTheStateDirectoryIsInHome) {
    SharedDirectory home(dir, "home");
    Environment env{{"XDG_STATE_HOME", nullptr}, {"HOME", home.path.c_str()}};
    run_read_only("+9");
    const std::string kept = home.path + "/.local/state/zimbela/" + RECOVERY_FILE_NAME;
    EXPECT_EQ(read_file(kept), "  60 480 60 480 62 480\n");
    EXPECT_EQ(message(), "zimbela: unsaved edits kept in " + kept + " (rename it to ZIMBELA.TXT to load it)");
}

TEST_F(RecoveryElsewhereTest, WithoutAStateDirectoryAPrivateOneInTmp) {
    SharedDirectory tmp(dir, "tmp");
    Environment env{{"XDG_STATE_HOME", nullptr}, {"HOME", nullptr}, {"TMPDIR", tmp.path.c_str()}};
    run_read_only("+9");
    std::vector<std::string> made;
    for (const auto& entry : std::filesystem::directory_iterator(tmp.path)) made.push_back(entry.path().string());
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(std::filesystem::path(made[0]).filename().string().substr(0, 8), "zimbela-");
    struct stat st;
    ASSERT_EQ(stat(made[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const std::string kept = made[0] + "/" + RECOVERY_FILE_NAME;
    ASSERT_EQ(stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(read_file(kept), "  60 480 60 480 62 480\n");
    EXPECT_EQ(message(), "zimbela: unsaved edits kept in " + kept + " (rename it to ZIMBELA.TXT to load it)");
}

TEST_F(RecoveryElsewhereTest, NowhereAtAllIsReported) {
    Environment env{{"XDG_STATE_HOME", nullptr}, {"HOME", nullptr}, {"TMPDIR", "/nonexistent-zimbela-test"}};
    run_read_only("+9");
    EXPECT_EQ(message(), "zimbela: unsaved edits lost: no recovery file could be written: " + where() +
                             " (Permission denied)");
    EXPECT_EQ(dir.names(), std::set<std::string>{SONG_FILE_NAME});
}

// 7 over edits that cannot be kept anywhere: the song stays as it is, with
// the message of a failed save, and the end of the run still tries.
TEST_F(RecoveryElsewhereTest, SevenThatCannotKeepTheEditsLoadsNothing) {
    Environment env{{"XDG_STATE_HOME", nullptr}, {"HOME", nullptr}, {"TMPDIR", "/nonexistent-zimbela-test"}};
    run_read_only("+a79");
    EXPECT_EQ(note_count, 3);
    EXPECT_EQ(note_table[0].pitch, 61);
    bool failed_shown = false;
    for (const auto& text : host.row12_at_pauses)
        failed_shown = failed_shown || text == "   \x95\xdb\x91\xb6\x8f\x6f\x97\x88\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81\x42  ";
    EXPECT_TRUE(failed_shown);
    EXPECT_EQ(message(), "zimbela: unsaved edits lost: no recovery file could be written: " + where() +
                             " (Permission denied)");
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
    EXPECT_EQ(keep_unsaved_song(KeptFor::Exit), Recovery::Written);
    save_song();
    EXPECT_FALSE(song_has_unsaved_edits());
    EXPECT_EQ(keep_unsaved_song(KeptFor::Exit), Recovery::NotNeeded);
}

}  // namespace
