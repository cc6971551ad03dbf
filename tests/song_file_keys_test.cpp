// The keys 7 and 8 and the load at start-up, through the command loop.
#include <gtest/gtest.h>

#include "app/zimbela_main.h"
#include "tests/screen_text.h"
#include "song/song_file.h"
#include "tests/song_file_fixture.h"

namespace {

using namespace song_file_tests;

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

// The user is told once, for a second, that the file could not be read.
TEST_F(SongFileKeysTest, SevenWithABadFileEmptiesTheSongAndSaysSoOnce) {
    write_file(SONG_FILE_NAME, worked_example_file);
    host.keys(" 7");
    host.on_wait = [](int wait) {
        if (wait == 2) write_file(SONG_FILE_NAME, "60 480 62");
    };
    zimbela_main();
    EXPECT_EQ(note_count, 0);
    int messages = 0;
    for (const auto& p : host.pauses)
        if (p.ms == 1000) {
            ++messages;
            EXPECT_EQ(screen_text(p.screen, 12, 23, 59), "ZIMBELA.TXT  \x82\xf0\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81\x42");
        }
    EXPECT_EQ(messages, 1);
}

TEST_F(SongFileKeysTest, StartUpWithABadFileSaysSoOverTheTitle) {
    write_file(SONG_FILE_NAME, "60 480 62 40000\n");
    host.keys(" 9");
    zimbela_main();
    EXPECT_EQ(note_count, 0);
    ASSERT_FALSE(host.pauses.empty());
    int messages = 0;
    for (const auto& p : host.pauses)
        if (p.ms == 1000) {
            ++messages;
            EXPECT_EQ(screen_text(p.screen, 12, 23, 33), "ZIMBELA.TXT");
        }
    EXPECT_EQ(messages, 1);
}

}  // namespace
