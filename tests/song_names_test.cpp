// The song file's name and the names beside it (song/song_names.h), and the
// save's message with another song's name.
#include "song/song_names.h"

#include <gtest/gtest.h>
#include <limits.h>

#include <cstring>
#include <ostream>
#include <string>

#include "song/load_save.h"
#include "song/song_file.h"
#include "tests/song_file_fixture.h"

namespace {

using namespace song_file_tests;

// The extension is asked for in capitals, and backup holds the letter case it should come back in.
// A small letter anywhere in the song's own name gives a small extension, so Tune.TXT gives
// Tune.bak. The directory does not count: dir.v2/SONG gives dir.v2/SONG.BAK.
struct CompanionCase {
    const char* song;
    const char* backup;
};

// GoogleTest finds this by the argument's type and names a failing case by its song instead of
// dumping the struct's bytes.
void PrintTo(const CompanionCase& c, std::ostream* os) { *os << c.song; }

class CompanionNameTest : public ::testing::TestWithParam<CompanionCase> {};

TEST_P(CompanionNameTest, ReplacesOrAddsTheExtension) {
    char out[PATH_MAX];
    ASSERT_TRUE(companion_name(GetParam().song, "BAK", out, sizeof out));
    EXPECT_STREQ(out, GetParam().backup);
}

// A dot in a directory or at the start of the name begins no extension, and of several only the
// last is replaced. X.BAK gets a second extension, since replacing its own would give the song's
// name back; x.BAK becomes x.bak, which already differs.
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
    // PATH_MAX characters leave no room for the closing zero, so the name is refused and the one
    // set before stays in force.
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
    // The name has 17 + 60 + 4 = 81 bytes. The mark in front takes two columns and the last 46
    // bytes follow, 48 columns in all.
    EXPECT_EQ(std::string(song_shown_name()), "\x81\x63" + long_name.substr(long_name.size() - 46));
    // Shift-JIS: 30 double-byte characters, then 23 of them after the "…".
    std::string kanji;
    for (int i = 0; i < 30; ++i) kanji += "\x8b\xc8";  // 曲
    // The second argument is shown in place of the file name, already in Shift-JIS. Of its 60
    // bytes the first 14, seven whole characters, are dropped.
    ASSERT_TRUE(set_song_file("song.txt", kanji.c_str()));
    EXPECT_EQ(std::string(song_shown_name()), "\x81\x63" + kanji.substr(14));
    // A half-width character at the end moves the cut, never into a pair.
    ASSERT_TRUE(set_song_file("song.txt", (kanji + "\xb6").c_str()));
    // With 61 bytes the last 46 would begin at byte 15, the second half of a pair. The cut moves
    // on to byte 16, so 45 bytes follow the mark.
    EXPECT_EQ(std::string(song_shown_name()), "\x81\x63" + kanji.substr(16) + "\xb6");
    set_song_file(SONG_FILE_NAME, nullptr);
}

// Names of any legal length: a name beside the song that would be longer
// than NAME_MAX keeps the song name's start, a hash of it and its own
// extension, in the song's directory; one that fits stays as it is.
TEST(SongNamesTest, NamesBesideALongSongFitNameMax) {
    char out[PATH_MAX];
    const std::string fits = std::string(250, 's') + ".txt";  // 254 bytes, .txt -> .bak
    ASSERT_TRUE(companion_name(fits.c_str(), "BAK", out, sizeof out));
    EXPECT_EQ(std::string(out), std::string(250, 's') + ".bak");
    struct Long {
        std::string song;
        const char* extension;
        std::string directory, ends;
    };
    const Long cases[] = {
        {std::string(254, 's'), "SAV", "", ".sav"},                   // no extension to replace
        {"songs/" + std::string(254, 'S'), "BAK", "songs/", ".BAK"},  // in a directory, in capitals
        {std::string(251, 'x') + ".sav", "SAV", "", ".sav.sav"},      // named like its companion
    };
    for (const Long& c : cases) {
        ASSERT_TRUE(companion_name(c.song.c_str(), c.extension, out, sizeof out)) << c.song.size();
        const std::string name = std::string(out).substr(c.directory.size());
        EXPECT_EQ(std::string(out).substr(0, c.directory.size()), c.directory);
        EXPECT_EQ(name.size(), std::size_t{NAME_MAX});
        EXPECT_EQ(name.substr(0, 200), c.song.substr(c.directory.size(), 200));
        EXPECT_EQ(name.substr(name.size() - std::strlen(c.ends.c_str())), c.ends);
        EXPECT_NE(name.find('~'), std::string::npos);
    }
    // Two long names that begin alike keep companions apart.
    char other[PATH_MAX];
    ASSERT_TRUE(companion_name((std::string(253, 's') + "t").c_str(), "SAV", other, sizeof other));
    ASSERT_TRUE(companion_name(std::string(254, 's').c_str(), "SAV", out, sizeof out));
    EXPECT_STRNE(out, other);
    // The song's own names follow.
    ASSERT_TRUE(set_song_file(std::string(254, 'n').c_str(), nullptr));
    for (const char* name : {backup_file_name(), bad_file_name(), recovery_file_name()})
        EXPECT_LE(std::strlen(name), std::size_t{NAME_MAX}) << name;
    set_song_file(SONG_FILE_NAME, nullptr);
}

class NamedSongTest : public SongFileTest {
protected:
    // The song file's name is global and outlives the test. TearDown also runs after a failed
    // ASSERT, so the next test starts from the default name.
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
    // The song and its backup are both inside songs, so nothing may appear beside that directory.
    EXPECT_EQ(dir.names(), std::set<std::string>{"songs"});
    // "  songs/tune.txt  に保存しました。 ": 35 bytes, from column 23.
    EXPECT_EQ(message_shown(23, 57), "  songs/tune.txt  \x82\xc9\x95\xdb\x91\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42 ");
}

}  // namespace
