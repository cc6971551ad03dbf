// Where the recovery file goes when it cannot go beside the song: the
// state directory, a private directory in $TMPDIR, or nowhere, said so.
#include "song/recovery_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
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
    void run_read_only(const std::string& keys, const char* file = song_file.c_str()) {
        write_file(SONG_FILE_NAME, file);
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
    // The one line, then the song as the song file holds it.
    EXPECT_EQ(message(), "zimbela: no recovery file could be written: " + where() +
                             " (Permission denied); the unsaved song follows, 1 line as ZIMBELA.TXT holds it: keep it "
                             "in a file of that name to load it\n"
                             "  60 480 60 480 62 480");
    EXPECT_EQ(dir.names(), std::set<std::string>{SONG_FILE_NAME});
}

// A song of 6000 notes at their widest follows whole, over many lines.
TEST_F(RecoveryElsewhereTest, NowhereAtAllTheWholeSongFollows) {
    Environment env{{"XDG_STATE_HOME", nullptr}, {"HOME", nullptr}, {"TMPDIR", "/nonexistent-zimbela-test"}};
    std::string widest;
    for (int i = 0; i < MAX_NOTES / 2 - 1; ++i) widest += " 120 32767 -32768 1";
    run_read_only("++9", widest.c_str());
    std::string said = message();
    std::size_t first_line = said.find('\n');
    ASSERT_NE(first_line, std::string::npos);
    ASSERT_EQ(note_count, MAX_NOTES);
    ASSERT_TRUE(write_song_file("back.txt", nullptr));
    std::string song = said.substr(first_line + 1) + "\n";
    EXPECT_EQ(song, read_file("back.txt"));
    // The line counts the lines that follow it.
    std::size_t lines = static_cast<std::size_t>(std::count(song.begin(), song.end(), '\n'));
    EXPECT_GT(lines, 1000u);
    EXPECT_NE(said.find("the unsaved song follows, " + std::to_string(lines) + " lines as ZIMBELA.TXT holds it: keep "
                        "them in a file of that name to load it\n"),
              std::string::npos)
        << said.substr(0, first_line);
}

// An empty song that differs from its file (every note deleted) follows as
// the song file holds an empty song: one space and the line break.
TEST_F(RecoveryElsewhereTest, NowhereAtAllAnEmptySongFollowsAsOneSpace) {
    Environment env{{"XDG_STATE_HOME", nullptr}, {"HOME", nullptr}, {"TMPDIR", "/nonexistent-zimbela-test"}};
    run_read_only("--9");
    ASSERT_EQ(note_count, 0);
    std::string said = message();
    EXPECT_EQ(said.substr(said.find('\n') + 1), " ");
    EXPECT_NE(said.find(", 1 line as ZIMBELA.TXT holds it: keep it "), std::string::npos) << said;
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
    EXPECT_EQ(message().substr(0, message().find('\n')),
              "zimbela: no recovery file could be written: " + where() +
                  " (Permission denied); the unsaved song follows, 1 line as ZIMBELA.TXT holds it: keep it in "
                  "a file of that name to load it");
}


}  // namespace
