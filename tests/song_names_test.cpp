// The song file's name and the names beside it (song/song_names.h), and the
// save's message with another song's name.
#include "song/song_names.h"

#include <gtest/gtest.h>
#include <limits.h>

#include <ostream>
#include <string>

#include "song/load_save.h"
#include "song/song_file.h"
#include "tests/song_file_fixture.h"

namespace {

using namespace song_file_tests;

struct CompanionCase {
    const char* song;
    const char* backup;
};

void PrintTo(const CompanionCase& c, std::ostream* os) { *os << c.song; }

class CompanionNameTest : public ::testing::TestWithParam<CompanionCase> {};

TEST_P(CompanionNameTest, ReplacesOrAddsTheExtension) {
    char out[PATH_MAX];
    ASSERT_TRUE(companion_name(GetParam().song, "BAK", out, sizeof out));
    EXPECT_STREQ(out, GetParam().backup);
}

INSTANTIATE_TEST_SUITE_P(Names, CompanionNameTest,
                         ::testing::Values(CompanionCase{"ZIMBELA.TXT", "ZIMBELA.BAK"},
                                           CompanionCase{"tune.txt", "tune.bak"},
                                           CompanionCase{"Tune.TXT", "Tune.bak"},
                                           CompanionCase{"songs/tune.txt", "songs/tune.bak"},
                                           CompanionCase{"tune", "tune.bak"},
                                           CompanionCase{"SONG", "SONG.BAK"},
                                           CompanionCase{"dir.v2/SONG", "dir.v2/SONG.BAK"},
                                           CompanionCase{".hidden", ".hidden.bak"},
                                           CompanionCase{"X.BAK", "X.BAK.BAK"},
                                           CompanionCase{"x.BAK", "x.bak"},
                                           CompanionCase{"a.b.c", "a.b.bak"}));

TEST(SongNamesTest, TheFilesBesideASongFollowItsName) {
    ASSERT_TRUE(set_song_file("songs/tune.txt", nullptr));
    EXPECT_STREQ(song_file_name(), "songs/tune.txt");
    EXPECT_STREQ(backup_file_name(), "songs/tune.bak");
    EXPECT_STREQ(bad_file_name(), "songs/tune.bad");
    EXPECT_STREQ(recovery_file_name(), "songs/tune.sav");
    EXPECT_STREQ(song_shown_name(), "songs/tune.txt");
    ASSERT_TRUE(set_song_file(SONG_FILE_NAME, nullptr));
    EXPECT_STREQ(backup_file_name(), BACKUP_FILE_NAME);
    EXPECT_STREQ(bad_file_name(), BAD_FILE_NAME);
    EXPECT_STREQ(recovery_file_name(), RECOVERY_FILE_NAME);
    EXPECT_FALSE(set_song_file(std::string(PATH_MAX, 'x').c_str(), nullptr));
    EXPECT_STREQ(song_file_name(), SONG_FILE_NAME);
}

// On the screen: printable ASCII as it is, anything else '?'; a name longer
// than SHOWN_NAME_COLUMNS is "…" and its end, cut at a character's start.
TEST(SongNamesTest, TheShownNameFitsTheMessage) {
    ASSERT_TRUE(set_song_file("bad\n\x1b[2Jname\xe6\x9b\xb2.txt", nullptr));
    EXPECT_STREQ(song_shown_name(), "bad??[2Jname???.txt");
    const std::string long_name = "a-long-directory/" + std::string(60, 'x') + ".txt";
    ASSERT_TRUE(set_song_file(long_name.c_str(), nullptr));
    EXPECT_EQ(std::string(song_shown_name()), "\x81\x63" + long_name.substr(long_name.size() - 46));
    // Shift-JIS: 30 double-byte characters, then 23 of them after the "…".
    std::string kanji;
    for (int i = 0; i < 30; ++i) kanji += "\x8b\xc8";  // 曲
    ASSERT_TRUE(set_song_file("song.txt", kanji.c_str()));
    EXPECT_EQ(std::string(song_shown_name()), "\x81\x63" + kanji.substr(14));
    // A half-width character at the end moves the cut, never into a pair.
    ASSERT_TRUE(set_song_file("song.txt", (kanji + "\xb6").c_str()));
    EXPECT_EQ(std::string(song_shown_name()), "\x81\x63" + kanji.substr(16) + "\xb6");
    set_song_file(SONG_FILE_NAME, nullptr);
}

class NamedSongTest : public SongFileTest {
protected:
    void TearDown() override { set_song_file(SONG_FILE_NAME, nullptr); }
};

TEST_F(NamedSongTest, EightSavesItBesideItsBackupAndSaysItsName) {
    ASSERT_EQ(mkdir("songs", 0755), 0);
    write_file("songs/tune.txt", old_file);
    ASSERT_TRUE(set_song_file("songs/tune.txt", nullptr));
    load_song();
    EXPECT_EQ(song(), (Notes{{60, 480}, {62, 480}, {64, 1920}}));
    set_song(new_song);
    renumber_song();
    host.pauses.clear();
    save_song();
    EXPECT_EQ(read_file("songs/tune.txt"), "  72 240 71 240 0 480\n");
    EXPECT_EQ(read_file("songs/tune.bak"), old_file);
    EXPECT_EQ(dir.names(), std::set<std::string>{"songs"});
    // "  songs/tune.txt  に保存しました。 ": 35 bytes, from column 23.
    EXPECT_EQ(message_shown(23, 57), "  songs/tune.txt  \x82\xc9\x95\xdb\x91\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42 ");
}

}  // namespace
