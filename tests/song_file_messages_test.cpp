// The messages of 8 on row 12, and a file that a save replaces kept whole
// when it is no song.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>

#include "screen/screen_texts.h"
#include "song/load_save.h"
#include "song/song_file.h"
#include "tests/injected_faults.h"
#include "tests/song_file_fixture.h"

namespace {

using namespace song_file_tests;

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

// A bad file loads as the empty song; saving that must not lose the file,
// nor any number of later saves: it is kept under a name of its own that no
// save takes again, and the backup stays the last song replaced.
TEST_F(SongFileTest, BadFileLoadedAndSavedCanBeRecovered) {
    const std::string bad = "  60 480 62 480\n  64 40000\n";
    write_file(SONG_FILE_NAME, bad);
    load_song();
    ASSERT_EQ(note_count, 0);
    renumber_song();
    save_song();
    EXPECT_EQ(read_file(SONG_FILE_NAME), " \n");
    EXPECT_EQ(read_file(BAD_FILE_NAME), bad);
    EXPECT_EQ(dir.names(), (std::set<std::string>{SONG_FILE_NAME, BAD_FILE_NAME}));
    for (int save = 0; save < 3; ++save) save_song();
    EXPECT_EQ(read_file(BAD_FILE_NAME), bad);
    EXPECT_EQ(read_file(BACKUP_FILE_NAME), " \n");

    // Another bad file in its place: kept beside the first, which stays.
    const std::string utf16 = std::string("\xFF\xFE" "6\0" "0\0", 6);
    write_file(SONG_FILE_NAME, utf16);
    save_song();
    EXPECT_EQ(read_file(BAD_FILE_NAME), bad);
    EXPECT_EQ(read_file(std::string(BAD_FILE_NAME) + ".1"), utf16);
    EXPECT_EQ(read_file(BACKUP_FILE_NAME), " \n");
    EXPECT_EQ(dir.names(), (std::set<std::string>{SONG_FILE_NAME, BACKUP_FILE_NAME, BAD_FILE_NAME,
                                                  std::string(BAD_FILE_NAME) + ".1"}));
}

// A file the user may write but not read is no bad file: it could not be
// read. It is kept as the backup, as a song is, and never under a name of
// its own.
TEST_F(SongFileTest, UnreadableFileThatASaveReplacesIsTheBackup) {
    write_file(SONG_FILE_NAME, old_file);
    ASSERT_EQ(chmod(SONG_FILE_NAME, 0200), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(SONG_FILE_NAME, AsNobody::NOBODY, static_cast<gid_t>(-1)), 0);
    }
    {
        AsNobody nobody(dir);
        saved(new_song);
    }
    EXPECT_EQ(message_shown(25, 56), saved_message);
    ASSERT_EQ(chmod(BACKUP_FILE_NAME, 0600), 0);
    EXPECT_EQ(read_file(BACKUP_FILE_NAME), old_file);
    EXPECT_EQ(dir.names(), (std::set<std::string>{SONG_FILE_NAME, BACKUP_FILE_NAME}));
}

// ---- what became of the old file, under the message ----------------------

// Row 13 of the save's pause, without the blanks around it.
std::string said_under(const RecordingHost& host) {
    for (const auto& p : host.pauses) {
        if (p.ms != 1000) continue;
        std::string row = screen_text(p.screen, 13);
        std::size_t first = row.find_first_not_of(' '), last = row.find_last_not_of(' ');
        return first == std::string::npos ? "" : row.substr(first, last - first + 1);
    }
    return "(no pause of 1000 ms)";
}

const ScreenTexts* const both_languages[] = {&texts_japanese, &texts_english};

// A directory under the backup's name: the song is saved, no backup is
// made, and the message says so under "saved", in the screen's language.
TEST_F(SongFileTest, ABackupNameThatIsADirectoryIsSaidUnderTheMessage) {
    for (const ScreenTexts* texts : both_languages) {
        write_file(SONG_FILE_NAME, old_file);
        ASSERT_EQ(mkdir(BACKUP_FILE_NAME, 0755), 0);
        screen_texts = texts;
        host.pauses.clear();
        saved(new_song);
        screen_texts = &texts_japanese;
        EXPECT_EQ(read_file(SONG_FILE_NAME), "  72 240 71 240 0 480\n");
        EXPECT_EQ(message_shown(1, 80).find(texts->saved) != std::string::npos, true) << message_shown(1, 80);
        EXPECT_EQ(said_under(host), std::string(texts->no_backup) + " (is a directory)");
        EXPECT_TRUE(std::filesystem::is_empty(BACKUP_FILE_NAME));
        EXPECT_EQ(dir.names(), (std::set<std::string>{SONG_FILE_NAME, BACKUP_FILE_NAME}));
        ASSERT_EQ(rmdir(BACKUP_FILE_NAME), 0);
    }
    // With no old song there is no backup to make, and nothing to say.
    ASSERT_EQ(unlink(SONG_FILE_NAME), 0);
    ASSERT_EQ(mkdir(BACKUP_FILE_NAME, 0755), 0);
    host.pauses.clear();
    saved(new_song);
    EXPECT_EQ(message_shown(25, 56), saved_message);
    EXPECT_EQ(said_under(host), "");
    // A backup made as usual is not told either.
    ASSERT_EQ(rmdir(BACKUP_FILE_NAME), 0);
    host.pauses.clear();
    saved(new_song);
    EXPECT_EQ(said_under(host), "");
    EXPECT_EQ(read_file(BACKUP_FILE_NAME), "  72 240 71 240 0 480\n");
}

// A song the user may write in a directory they may not: written in place,
// the old song first kept in the state directory, and the message says
// where, the path cut at its start to fit the row. The directory barred
// through the system-call table, and as root also by the kernel as nobody.
TEST_F(SongFileTest, ASongWrittenInPlaceSaysWhereTheOldSongIs) {
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir("locked", 0755), 0);
    ASSERT_TRUE(set_song_file("locked/song.txt", nullptr));
    struct stat locked;
    ASSERT_EQ(stat("locked", &locked), 0);
    for (bool as_nobody : {false, true}) {
        if (as_nobody && geteuid() != 0) continue;
        for (const ScreenTexts* texts : both_languages) {
            SCOPED_TRACE(as_nobody ? "as nobody" : "barred through the table");
            std::filesystem::remove_all("state");
            ASSERT_EQ(mkdir("state", 0700), 0);
            if (as_nobody) {
                ASSERT_EQ(chown("state", AsNobody::NOBODY, AsNobody::NOBODY), 0);
            }
            const std::string state = (dir.path() / "state").string();
            ASSERT_EQ(setenv("XDG_STATE_HOME", state.c_str(), 1), 0);
            write_file("locked/song.txt", old_file);
            ASSERT_EQ(chmod("locked/song.txt", 0666), 0);
            screen_texts = texts;
            host.pauses.clear();
            {
                injected::Faults faults;
                if (!as_nobody) injected::plan.barred_directory = locked.st_ino;
                if (as_nobody && seteuid(AsNobody::NOBODY) != 0) std::abort();
                saved(new_song);
                if (as_nobody && seteuid(0) != 0) std::abort();
            }
            screen_texts = &texts_japanese;
            unsetenv("XDG_STATE_HOME");
            EXPECT_EQ(read_file("locked/song.txt"), "  72 240 71 240 0 480\n");
            const std::string kept = state + "/zimbela/song.bak";
            EXPECT_EQ(read_file(kept), old_file);
            EXPECT_NE(message_shown(1, 80).find(std::string("locked/song.txt  ") + texts->saved), std::string::npos);
            // " TEXT PATH " in 80 columns: a longer path is "…" and its end.
            const std::size_t room = 80 - std::strlen(texts->old_kept_in) - 3;
            const std::string shown = kept.size() <= room ? kept : "\x81\x63" + kept.substr(kept.size() - (room - 2));
            EXPECT_EQ(said_under(host), std::string(texts->old_kept_in) + " " + shown);
        }
    }
    std::filesystem::remove_all("state");
    set_song_file(SONG_FILE_NAME, nullptr);
}

}  // namespace
