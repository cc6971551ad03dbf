// Where the recovery file goes when it cannot go beside the song: the
// state directory, a private directory in $TMPDIR, or nowhere, said so.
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


}  // namespace
