// The safe replace as the save uses it (files/file_replace.h): the old file
// whole or the new one, the backup, failures that leave everything as it
// was, files that are not song files, permissions, links, temporary files,
// a failing flush to the disk, the song under another name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "song/load_save.h"
#include "song/song_file.h"
#include "tests/song_file_fixture.h"

// fsync failing is a fault a test cannot bring about on a healthy disk. This
// definition stands in for the C library's in the whole test program and
// fails when a test asks it to, for directories or for files.
bool fail_directory_fsync = false;
bool fail_file_fsync = false;

extern "C" int fsync(int fd) {
    struct stat st;
    if (fstat(fd, &st) == 0 && ((S_ISDIR(st.st_mode) && fail_directory_fsync) || (S_ISREG(st.st_mode) && fail_file_fsync))) {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(syscall(SYS_fsync, fd));
}

namespace {

using namespace song_file_tests;

// A directory on another file system than the scratch directory, in
// /dev/shm, removed with everything in it; the path is empty where there is
// no such directory.
struct DirectoryElsewhere {
    std::string path;
    DirectoryElsewhere() {
        char pattern[] = "/dev/shm/zimbela-test-XXXXXX";
        struct stat here, there;
        if (!mkdtemp(pattern)) return;
        path = pattern;
        if (stat(".", &here) != 0 || stat(pattern, &there) != 0 || here.st_dev == there.st_dev) {
            rmdir(pattern);
            path.clear();
        }
    }
    ~DirectoryElsewhere() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    DirectoryElsewhere(const DirectoryElsewhere&) = delete;
    DirectoryElsewhere& operator=(const DirectoryElsewhere&) = delete;
};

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

// What a failed save must leave: the message, the song in memory as it was,
// the old file whole and no temporary file.
class SongFileFailureTest : public SongFileTest {
protected:
    Notes song_before;

    void prepare(const Notes& notes) {
        write_file(SONG_FILE_NAME, old_file);
        set_song(notes);
        cursor = 1;
        staff_offset = 4;
        renumber_song();
        song_before = song();
    }

    void expect_failure_left_old_file() {
        EXPECT_EQ(message_shown(27, 53), failed_message);
        EXPECT_EQ(song(), song_before);
        EXPECT_EQ(cursor, 1);
        EXPECT_EQ(staff_offset, 4);
        EXPECT_EQ(read_file(SONG_FILE_NAME), old_file);
        EXPECT_EQ(dir.names(), std::set<std::string>{SONG_FILE_NAME});
    }
};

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
// full disk does.
TEST_F(SongFileFailureTest, WritesFailPartWay) {
    prepare(widest_song());
    struct rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit small = before;
    small.rlim_cur = 10000;  // the song needs some 80 000 bytes
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    save_song();
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, old_handler);
    expect_failure_left_old_file();
}

// A private mount namespace, so that the tiny file system below is seen by
// this test process only and goes away with it.
bool enter_private_mount_namespace() {
    if (unshare(CLONE_NEWNS) != 0) {
        // Not root: a user namespace may still allow it.
        uid_t uid = geteuid();
        gid_t gid = getegid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        write_file("/proc/self/setgroups", "deny");
        write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    }
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
};

TEST_F(SongFileFailureTest, FullDisk) {
    std::string here = dir.path().string();
    if (!enter_private_mount_namespace() || mount("tmpfs", here.c_str(), "tmpfs", 0, "size=16k,mode=0700") != 0)
        GTEST_SKIP() << "cannot mount a small file system here (the file size limit test covers failing writes)";
    Unmount unmount{here};
    ASSERT_EQ(chdir(here.c_str()), 0);  // into the new file system
    prepare(widest_song());
    save_song();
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

// ---- files the user may not write ---------------------------------------------

struct ReadOnlyCase {
    const char* name;
    mode_t mode;
    bool owned_by_root;  // else by the user who saves
};

void PrintTo(const ReadOnlyCase& c, std::ostream* os) { *os << c.name; }

class SongFileReadOnlyTest : public SongFileFailureTest, public ::testing::WithParamInterface<ReadOnlyCase> {};

TEST_P(SongFileReadOnlyTest, SaveFailsAndLeavesTheFile) {
    const ReadOnlyCase& c = GetParam();
    if (c.owned_by_root && geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user";
    prepare(new_song);
    ASSERT_EQ(chmod(SONG_FILE_NAME, c.mode), 0);
    if (geteuid() == 0 && !c.owned_by_root) {
        ASSERT_EQ(chown(SONG_FILE_NAME, AsNobody::NOBODY, static_cast<gid_t>(-1)), 0);
    }
    {
        AsNobody nobody(dir);
        save_song();
    }
    struct stat st;
    ASSERT_EQ(stat(SONG_FILE_NAME, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    ASSERT_EQ(chmod(SONG_FILE_NAME, 0600), 0);  // to read it back
    expect_failure_left_old_file();
}

INSTANTIATE_TEST_SUITE_P(ReadOnly, SongFileReadOnlyTest,
                         ::testing::Values(ReadOnlyCase{"Mode444", 0444, false}, ReadOnlyCase{"Mode000", 0, false},
                                           ReadOnlyCase{"Mode555", 0555, false},
                                           ReadOnlyCase{"AnotherUsersFile", 0644, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ModeCase {
    const char* name;
    mode_t before, after;
    bool needs_root;  // root may write a file of mode 000
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class SongFileModeTest : public SongFileTest, public ::testing::WithParamInterface<ModeCase> {};

// The saved file keeps the old permission bits, but its owner can always
// read it back.
TEST_P(SongFileModeTest, SavedFileKeepsTheBitsAndTheOwnerMayReadAndWrite) {
    const ModeCase& c = GetParam();
    if (c.needs_root && geteuid() != 0) GTEST_SKIP() << "only root may save over a file of mode 000";
    write_file(SONG_FILE_NAME, old_file);
    ASSERT_EQ(chmod(SONG_FILE_NAME, c.before), 0);
    saved(new_song);
    EXPECT_EQ(message_shown(25, 56), saved_message);
    struct stat st;
    ASSERT_EQ(stat(SONG_FILE_NAME, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.after);
    EXPECT_EQ(read_file(SONG_FILE_NAME), "  72 240 71 240 0 480\n");
}

INSTANTIATE_TEST_SUITE_P(Modes, SongFileModeTest,
                         ::testing::Values(ModeCase{"WriteOnly", 0200, 0600, false},
                                           ModeCase{"WriteOnlyReadableByOthers", 0244, 0644, false},
                                           ModeCase{"GroupWritable", 0660, 0660, false},
                                           ModeCase{"Private", 0600, 0600, false},
                                           ModeCase{"NoBitsAtAll", 0, 0600, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- linked song files ----------------------------------------------------------

struct LinkCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // name, what it points to
    std::string target;                                      // the file the links lead to
    bool target_exists;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class SongFileLinkTest : public SongFileTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(SongFileLinkTest, SaveReplacesTheTargetAndKeepsTheLink) {
    const LinkCase& c = GetParam();
    ASSERT_EQ(mkdir("songs", 0755), 0);
    if (c.target_exists) write_file(c.target, old_file);
    for (const auto& [name, points_to] : c.links) {
        std::string to = points_to == "ABSOLUTE" ? (dir.path() / c.target).string() : points_to;
        ASSERT_EQ(symlink(to.c_str(), name.c_str()), 0) << name;
    }
    std::map<std::string, std::string> links_before;
    for (const auto& [name, points_to] : c.links) links_before[name] = std::filesystem::read_symlink(name).string();
    const auto names_before = dir.names();

    load_song();
    EXPECT_EQ(song(), c.target_exists ? (Notes{{60, 480}, {62, 480}, {64, 1920}}) : Notes{});
    saved(new_song);

    EXPECT_EQ(message_shown(25, 56), saved_message);
    EXPECT_EQ(read_file(c.target), "  72 240 71 240 0 480\n");
    for (const auto& [name, points_to] : links_before)
        EXPECT_EQ(std::filesystem::read_symlink(name).string(), points_to) << name;
    auto names_after = names_before;
    if (c.target_exists) {
        EXPECT_EQ(read_file(BACKUP_FILE_NAME), old_file);
        EXPECT_FALSE(std::filesystem::is_symlink(BACKUP_FILE_NAME));
        names_after.insert(BACKUP_FILE_NAME);
    }
    EXPECT_EQ(dir.names(), names_after);
    std::set<std::string> in_songs;
    for (const auto& entry : std::filesystem::directory_iterator("songs"))
        in_songs.insert("songs/" + entry.path().filename().string());
    std::set<std::string> expected_in_songs{c.target};
    for (const auto& link : c.links)
        if (link.first.starts_with("songs/")) expected_in_songs.insert(link.first);
    EXPECT_EQ(in_songs, expected_in_songs);

    load_song();
    EXPECT_EQ(song(), new_song);
}

INSTANTIATE_TEST_SUITE_P(
    Links, SongFileLinkTest,
    ::testing::Values(LinkCase{"IntoASubdirectory", {{SONG_FILE_NAME, "songs/mine.txt"}}, "songs/mine.txt", true},
                      LinkCase{"AbsolutePath", {{SONG_FILE_NAME, "ABSOLUTE"}}, "songs/mine.txt", true},
                      LinkCase{"ChainOfLinks", {{"songs/link", "mine.txt"}, {SONG_FILE_NAME, "songs/link"}},
                               "songs/mine.txt", true},
                      LinkCase{"LinkToAFileStillToBeMade", {{SONG_FILE_NAME, "songs/new.txt"}}, "songs/new.txt", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SongFileTest, LinkThatLeadsToItselfIsNoFile) {
    make_link(SONG_FILE_NAME, SONG_FILE_NAME);
    set_song(new_song);
    load_song();
    EXPECT_EQ(note_count, 0);
    host.pauses.clear();  // the load's message
    set_song(new_song);
    renumber_song();
    save_song();
    EXPECT_EQ(message_shown(27, 53), failed_message);
    EXPECT_EQ(std::filesystem::read_symlink(SONG_FILE_NAME), SONG_FILE_NAME);
    EXPECT_EQ(dir.names(), std::set<std::string>{SONG_FILE_NAME});
}

// Whether `copy` gives nobody more than `original` did: where the owner or
// the group changed, the group and the others of the copy get at most what
// the original gave to all of owner, group and others.
testing::AssertionResult no_more_permissive(const struct stat& original, const struct stat& copy) {
    mode_t o = original.st_mode & 0777, c = copy.st_mode & 0777;
    bool same_people = original.st_uid == copy.st_uid && original.st_gid == copy.st_gid;
    mode_t allowed = same_people ? o : (o & (o >> 3) & (o >> 6) & 07) * 011;
    if ((c & 077 & ~allowed) == 0) return testing::AssertionSuccess();
    char text[80];
    std::snprintf(text, sizeof text, "original 0%o of %u:%u, copy 0%o of %u:%u", o, original.st_uid, original.st_gid, c,
                  copy.st_uid, copy.st_gid);
    return testing::AssertionFailure() << text;
}

struct ForeignFileCase {
    const char* name;
    uid_t owner;
    gid_t group;
    mode_t mode;
    bool as_nobody;
};

void PrintTo(const ForeignFileCase& c, std::ostream* os) { *os << c.name; }

class SongFileForeignFileTest : public SongFileTest, public ::testing::WithParamInterface<ForeignFileCase> {};

// A link to another user's file on another file system: the backup beside
// the link cannot be a hard link, so it is a copy, and neither the copy nor
// the new file may give anyone more than the file did.
TEST_P(SongFileForeignFileTest, CopiesAreNoMorePermissive) {
    const ForeignFileCase& c = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make another user's file";
    DirectoryElsewhere elsewhere;
    if (elsewhere.path.empty()) GTEST_SKIP() << "no directory on another file system in /dev/shm";
    ASSERT_EQ(chmod(elsewhere.path.c_str(), 0777), 0);
    const std::string target = elsewhere.path + "/song.txt";
    write_file(target, old_file);
    ASSERT_EQ(chown(target.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
    struct stat original;
    ASSERT_EQ(stat(target.c_str(), &original), 0);
    make_link(target.c_str(), SONG_FILE_NAME);
    set_song(new_song);
    renumber_song();
    {
        std::optional<AsNobody> nobody;
        if (c.as_nobody) nobody.emplace(dir);
        save_song();
    }
    EXPECT_EQ(message_shown(25, 56), saved_message);
    EXPECT_EQ(read_file(target), "  72 240 71 240 0 480\n");
    EXPECT_TRUE(std::filesystem::is_symlink(SONG_FILE_NAME));
    EXPECT_EQ(read_file(BACKUP_FILE_NAME), old_file);
    struct stat backup, saved_file;
    ASSERT_EQ(lstat(BACKUP_FILE_NAME, &backup), 0);
    ASSERT_EQ(stat(target.c_str(), &saved_file), 0);
    EXPECT_TRUE(S_ISREG(backup.st_mode));
    EXPECT_TRUE(no_more_permissive(original, backup));
    EXPECT_TRUE(no_more_permissive(original, saved_file));
    if (!c.as_nobody) {
        // Root saving a user's file leaves it, and its backup, the user's.
        EXPECT_EQ(saved_file.st_uid, c.owner);
        EXPECT_EQ(saved_file.st_gid, c.group);
        EXPECT_EQ(saved_file.st_mode & 0777, c.mode);
        EXPECT_EQ(backup.st_uid, c.owner);
        EXPECT_EQ(backup.st_mode & 0777, c.mode);
    }
}

INSTANTIATE_TEST_SUITE_P(Foreign, SongFileForeignFileTest,
                         ::testing::Values(ForeignFileCase{"RootSavesAUsersFile", 1234, 1234, 0640, false},
                                           ForeignFileCase{"UserSavesRootsFile", 0, 1234, 0646, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the backup is a service ----------------------------------------------------

struct BlockedBackupCase {
    const char* name;
    void (*make)();  // puts something that cannot be replaced at ZIMBELA.BAK
};

void PrintTo(const BlockedBackupCase& c, std::ostream* os) { *os << c.name; }

class SongFileBlockedBackupTest : public SongFileTest, public ::testing::WithParamInterface<BlockedBackupCase> {};

TEST_P(SongFileBlockedBackupTest, SaveStillHappens) {
    write_file(SONG_FILE_NAME, old_file);
    GetParam().make();
    const auto names_before = dir.names();
    EXPECT_EQ(saved(new_song), "  72 240 71 240 0 480\n");
    EXPECT_EQ(message_shown(25, 56), saved_message);
    EXPECT_TRUE(std::filesystem::is_directory(BACKUP_FILE_NAME));
    EXPECT_EQ(dir.names(), names_before);
}

INSTANTIATE_TEST_SUITE_P(BlockedBackup, SongFileBlockedBackupTest,
                         ::testing::Values(BlockedBackupCase{"EmptyDirectory", [] { mkdir(BACKUP_FILE_NAME, 0755); }},
                                           BlockedBackupCase{"DirectoryWithAFile",
                                                             [] {
                                                                 mkdir(BACKUP_FILE_NAME, 0755);
                                                                 write_file(std::string(BACKUP_FILE_NAME) + "/x", "x");
                                                             }}),
                         [](const auto& info) { return std::string(info.param.name); });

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

// ---- a failing flush to the disk ------------------------------------------------

TEST_F(SongFileTest, DirectoryFlushFailingAfterTheRenameStillSaysSaved) {
    write_file(SONG_FILE_NAME, old_file);
    fail_directory_fsync = true;
    std::string file = saved(new_song);
    fail_directory_fsync = false;
    EXPECT_EQ(message_shown(25, 56), saved_message);
    EXPECT_EQ(file, "  72 240 71 240 0 480\n");
    EXPECT_EQ(dir.names(), (std::set<std::string>{SONG_FILE_NAME, BACKUP_FILE_NAME}));
}

TEST_F(SongFileFailureTest, FileFlushFailing) {
    prepare(new_song);
    fail_file_fsync = true;
    save_song();
    fail_file_fsync = false;
    expect_failure_left_old_file();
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
