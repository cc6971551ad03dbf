// The safe replace as the save uses it (files/file_replace.h; its own
// contract, with injected faults, is in file_writer_test.cpp): the old file
// whole or the new one, the backup, failures that leave everything as it
// was, files that are not song files, temporary files, the song under
// another name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>

#include "song/load_save.h"
#include "song/song_file.h"
#include "tests/file_replace_fixture.h"
#include "tests/injected_faults.h"

namespace {

using namespace song_file_tests;

// ---- never losing the old file ---------------------------------------------

TEST_F(SongFileTest, SaveKeepsTheReplacedFileAsBackup) {
    write_file(SONG_FILE_NAME, old_file);
    std::string first = saved(new_song);
    EXPECT_EQ(first, "  72 240 71 240 0 480\n");
    EXPECT_EQ(read_file(BACKUP_FILE_NAME), old_file);
    EXPECT_EQ(message_shown(25, 56), saved_message);

    host.pauses.clear();
    EXPECT_EQ(saved({{50, 30}}), "  50 30\n");
    EXPECT_EQ(read_file(BACKUP_FILE_NAME), first);
    EXPECT_EQ(dir.names(), (std::set<std::string>{SONG_FILE_NAME, BACKUP_FILE_NAME}));
}

TEST_F(SongFileTest, FirstSaveMakesNoBackup) {
    saved(new_song);
    EXPECT_EQ(dir.names(), std::set<std::string>{SONG_FILE_NAME});
}

TEST_F(SongFileTest, BackupThatIsAlreadyALinkToTheFileIsReplacedCleanly) {
    write_file(SONG_FILE_NAME, old_file);
    ASSERT_EQ(link(SONG_FILE_NAME, BACKUP_FILE_NAME), 0);
    saved(new_song);
    EXPECT_EQ(read_file(BACKUP_FILE_NAME), old_file);
    EXPECT_EQ(dir.names(), (std::set<std::string>{SONG_FILE_NAME, BACKUP_FILE_NAME}));
}

// Where the old file cannot be linked, the backup is a copy: here the song
// is a link to a file on another file system, and the backup is made beside
// the link.
TEST_F(SongFileTest, BackupIsACopyWhereTheFileCannotBeLinked) {
    DirectoryElsewhere elsewhere;
    if (elsewhere.path.empty()) GTEST_SKIP() << "no directory on another file system in /dev/shm";
    const std::string target = elsewhere.path + "/song.txt";
    write_file(target, old_file);
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(symlink(target.c_str(), SONG_FILE_NAME), 0);
    struct stat old;
    ASSERT_EQ(stat(target.c_str(), &old), 0);
    saved(new_song);
    EXPECT_EQ(message_shown(25, 56), saved_message);
    EXPECT_EQ(read_file(target), "  72 240 71 240 0 480\n");
    EXPECT_EQ(read_file(BACKUP_FILE_NAME), old_file);
    struct stat backup;
    ASSERT_EQ(lstat(BACKUP_FILE_NAME, &backup), 0);
    EXPECT_TRUE(S_ISREG(backup.st_mode));
    EXPECT_NE(backup.st_dev, old.st_dev);  // a copy, not a link
    EXPECT_EQ(backup.st_mode & 07777, old.st_mode & 07777);
    EXPECT_EQ(dir.names(), (std::set<std::string>{SONG_FILE_NAME, BACKUP_FILE_NAME}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(elsewhere.path), {}), 1);
}

TEST_F(SongFileTest, SavedFileKeepsThePermissionsOfTheOldOne) {
    write_file(SONG_FILE_NAME, old_file);
    ASSERT_EQ(chmod(SONG_FILE_NAME, 0640), 0);
    saved(new_song);
    struct stat st;
    ASSERT_EQ(stat(SONG_FILE_NAME, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(SongFileFailureTest, ReadOnlyDirectory) {
    prepare(new_song);
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
    // Permission bits do not stop root: save as nobody then.
    bool as_root = geteuid() == 0;
    if (as_root) {
        ASSERT_EQ(seteuid(65534), 0);
    }
    save_song();
    if (as_root) {
        ASSERT_EQ(seteuid(0), 0);
    }
    chmod(dir.path().c_str(), 0700);
    expect_failure_left_old_file();
}

TEST_F(SongFileFailureTest, DirectoryInPlaceOfTheFile) {
    set_song(new_song);
    renumber_song();
    song_before = song();
    ASSERT_EQ(mkdir(SONG_FILE_NAME, 0755), 0);
    save_song();
    EXPECT_EQ(message_shown(27, 53), failed_message);
    EXPECT_EQ(song(), song_before);
    struct stat st;
    ASSERT_EQ(stat(SONG_FILE_NAME, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(dir.names(), std::set<std::string>{SONG_FILE_NAME});
}

// The file size limit makes the writes fail part way through the file, as a
// A full disk part way through the song: the writes fail with ENOSPC after
// some have gone through (injected through the file layer's system calls).
TEST_F(SongFileFailureTest, FullDisk) {
    prepare(widest_song());
    {
        injected::Faults faults;
        injected::plan.short_writes = 2;
        injected::plan.write_errno = ENOSPC;
        save_song();
    }
    expect_failure_left_old_file();
    // With room on the disk the same song saves.
    host.pauses.clear();
    set_song(new_song);
    renumber_song();
    save_song();
    EXPECT_EQ(message_shown(25, 56), saved_message);
    EXPECT_EQ(read_file(SONG_FILE_NAME), "  72 240 71 240 0 480\n");
}

// ---- files that are not plain song files ------------------------------------

struct NotAFileCase {
    const char* name;
    void (*make)();  // puts the thing named ZIMBELA.TXT in place
};

void PrintTo(const NotAFileCase& c, std::ostream* os) { *os << c.name; }

const NotAFileCase not_a_file_cases[] = {
    {"Fifo", [] { make_fifo(SONG_FILE_NAME); }},
    {"Socket", [] { make_socket(SONG_FILE_NAME); }},
    {"LinkToAFifo",
     [] {
         make_fifo("pipe");
         make_link("pipe", SONG_FILE_NAME);
     }},
    {"LinkToDevNull", [] { make_link("/dev/null", SONG_FILE_NAME); }},
    {"LinkToDevZero", [] { make_link("/dev/zero", SONG_FILE_NAME); }},
};

class SongFileNotAFileTest : public SongFileTest, public ::testing::WithParamInterface<NotAFileCase> {
protected:
    // What is there under each name: the type, and where a link points.
    std::map<std::string, std::string> entries() {
        std::map<std::string, std::string> result;
        for (const std::string& name : dir.names()) {
            struct stat st;
            if (lstat(name.c_str(), &st) != 0) continue;
            std::string what = std::to_string(st.st_mode & S_IFMT);
            if (S_ISLNK(st.st_mode)) what += " -> " + std::filesystem::read_symlink(name).string();
            result[name] = what;
        }
        return result;
    }
};

// Opening a FIFO for reading waits for a writer; the load must not. A test
// that hangs is ended by the alarm.
TEST_P(SongFileNotAFileTest, LoadsAsTheEmptySongWithoutWaiting) {
    GetParam().make();
    set_song({{60, 480}, {62, 480}});
    alarm(10);
    load_song();
    alarm(0);
    EXPECT_EQ(note_count, 0);
    EXPECT_EQ(note_table[0].pitch, PITCH_END);
    EXPECT_TRUE(screen_blank(text_screen));
}

TEST_P(SongFileNotAFileTest, SaveFailsAndLeavesItAsItWas) {
    GetParam().make();
    set_song(new_song);
    renumber_song();
    const auto before = entries();
    alarm(10);
    save_song();
    alarm(0);
    EXPECT_EQ(message_shown(27, 53), failed_message);
    EXPECT_EQ(song(), new_song);
    EXPECT_EQ(entries(), before);
}

INSTANTIATE_TEST_SUITE_P(NotAFile, SongFileNotAFileTest, ::testing::ValuesIn(not_a_file_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Another user's link to /dev/zero cannot be linked as the backup; copying
// what it leads to would read zeros until the disk is full. The file size
// limit stands in for the disk.
TEST_F(SongFileTest, LinkToDevZeroOfAnotherUserIsNeitherCopiedNorReplaced) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to save as a user who does not own the link";
    make_link("/dev/zero", SONG_FILE_NAME);
    set_song(new_song);
    renumber_song();
    struct rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit small = before;
    small.rlim_cur = 1 << 20;
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto io_before = io_counts();
    {
        AsNobody nobody(dir);
        save_song();
    }
    auto io_after = io_counts();
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(message_shown(27, 53), failed_message);
    EXPECT_EQ(std::filesystem::read_symlink(SONG_FILE_NAME), "/dev/zero");
    EXPECT_EQ(dir.names(), std::set<std::string>{SONG_FILE_NAME});
    if (io_before && io_after) {
        EXPECT_LT(io_after->read - io_before->read, 64u * 1024);
        EXPECT_LT(io_after->written - io_before->written, 64u * 1024);
    }
}

// ---- temporary files left by a killed save --------------------------------------

void make_file_aged(const std::string& name, int minutes) {
    write_file(name, "left over");
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= minutes * 60;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
}

// Temporary names once came from the process id, which repeats in a
// container; a hundred leftovers then blocked every save.
TEST_F(SongFileTest, LeftoversUnderOurProcessIdDoNotBlockTheSave) {
    write_file(SONG_FILE_NAME, old_file);
    std::set<std::string> leftovers;
    for (int n = 0; n < 100; ++n)
        for (const char* base : {SONG_FILE_NAME, BACKUP_FILE_NAME})
            leftovers.insert(std::string(base) + "." + std::to_string(getpid()) + "-" + std::to_string(n) + ".tmp");
    for (const std::string& name : leftovers) write_file(name, "left over");
    EXPECT_EQ(saved(new_song), "  72 240 71 240 0 480\n");
    EXPECT_EQ(message_shown(25, 56), saved_message);
    EXPECT_EQ(read_file(BACKUP_FILE_NAME), old_file);
    // They are new: they stay.
    leftovers.insert({SONG_FILE_NAME, BACKUP_FILE_NAME});
    EXPECT_EQ(dir.names(), leftovers);
}

TEST_F(SongFileTest, OldLeftoversOfOurNamesAreRemovedByTheNextSave) {
    write_file(SONG_FILE_NAME, old_file);
    const std::set<std::string> removed = {
        "ZIMBELA.TXT.0123456789abcdef.tmp", "ZIMBELA.BAK.fedcba9876543210.tmp",
        "ZIMBELA.TXT.12-3.tmp",  // as the names were once made
    };
    const std::set<std::string> kept_old = {
        "ZIMBELA.TXT.0123456789abcdeg.tmp", "ZIMBELA.TXT.0123456789abcde.tmp", "ZIMBELA.TXT.0123456789abcdef.tmp.x",
        "ZIMBELA.TXT.tmp",                  "OTHER.TXT.0123456789abcdef.tmp",  "ZIMBELA.TXT.12-.tmp",
    };
    const std::string fresh = "ZIMBELA.TXT.aaaaaaaaaaaaaaaa.tmp";
    const std::string old_directory = "ZIMBELA.TXT.bbbbbbbbbbbbbbbb.tmp";
    for (const std::string& name : removed) make_file_aged(name, 20);
    for (const std::string& name : kept_old) make_file_aged(name, 20);
    make_file_aged(fresh, 1);
    ASSERT_EQ(mkdir(old_directory.c_str(), 0755), 0);

    saved(new_song);

    EXPECT_EQ(message_shown(25, 56), saved_message);
    std::set<std::string> expected = kept_old;
    expected.insert({fresh, old_directory, SONG_FILE_NAME, BACKUP_FILE_NAME});
    EXPECT_EQ(dir.names(), expected);
}

// ---- writing the song under another name ----------------------------------------

TEST_F(SongFileTest, WriteSongFileWritesTheSongUnderTheNameGiven) {
    write_file(SONG_FILE_NAME, old_file);
    measure_length = 1920;
    set_song(worked_example);
    renumber_song();
    print_at(1, 12, "%s", "the editor");
    const TextScreen screen_before = text_screen;

    EXPECT_TRUE(write_song_file("ZIMBELA.SAV", nullptr));
    EXPECT_EQ(read_file("ZIMBELA.SAV"), worked_example_file);
    EXPECT_EQ(read_file(SONG_FILE_NAME), old_file);
    EXPECT_EQ(dir.names(), (std::set<std::string>{SONG_FILE_NAME, "ZIMBELA.SAV"}));
    // No message and no pause: the caller shows what it needs.
    EXPECT_TRUE(host.pauses.empty());
    EXPECT_EQ(screen_text(text_screen, 12, 1, 80), screen_text(screen_before, 12, 1, 80));

    set_song(new_song);
    renumber_song();
    EXPECT_TRUE(write_song_file("ZIMBELA.SAV", "ZIMBELA.SV0"));
    EXPECT_EQ(read_file("ZIMBELA.SAV"), "  72 240 71 240 0 480\n");
    EXPECT_EQ(read_file("ZIMBELA.SV0"), worked_example_file);
    EXPECT_EQ(song(), new_song);
}

TEST_F(SongFileTest, WriteSongFileSaysWhenTheFileIsNotInPlace) {
    ASSERT_EQ(mkdir("ZIMBELA.SAV", 0755), 0);
    set_song(new_song);
    renumber_song();
    EXPECT_FALSE(write_song_file("ZIMBELA.SAV", nullptr));
    EXPECT_FALSE(write_song_file("no/such/directory/ZIMBELA.SAV", nullptr));
    EXPECT_EQ(dir.names(), std::set<std::string>{"ZIMBELA.SAV"});
    EXPECT_TRUE(host.pauses.empty());
}

}  // namespace
