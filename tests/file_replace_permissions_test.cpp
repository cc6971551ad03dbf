// The safe replace as the save uses it, for files of other modes and
// owners: files the user may not write, the bits a new file keeps, linked
// song files, other users' files, a backup that cannot be made.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "song/song_file.h"
#include "tests/file_replace_fixture.h"

namespace {

using namespace song_file_tests;

// ---- files the user may not write ---------------------------------------------

struct ReadOnlyCase {
    const char* name;
    mode_t mode;
    bool owned_by_root;  // else by the user who saves
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failure
// reports instead of the raw bytes of the struct.
void PrintTo(const ReadOnlyCase& c, std::ostream* os) { *os << c.name; }

class SongFileReadOnlyTest : public SongFileFailureTest, public ::testing::WithParamInterface<ReadOnlyCase> {};

// The save runs as a user without write permission on the song file. Mode and owner are set after
// prepare, which has to write the file first, and the checks run once the AsNobody block has
// ended.
TEST_P(SongFileReadOnlyTest, SaveFailsAndLeavesTheFile) {
    const ReadOnlyCase& c = GetParam();
    // Without root the file would belong to the user who saves, and mode 0644 would let that user
    // write it, so the expected failure could not occur.
    if (c.owned_by_root && geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user";
    prepare(new_song);
    ASSERT_EQ(chmod(SONG_FILE_NAME, c.mode), 0);
    // As root, the file is handed to the user who will save, so that the mode alone refuses the
    // write. A group of -1 tells chown to leave the group unchanged.
    if (geteuid() == 0 && !c.owned_by_root) {
        ASSERT_EQ(chown(SONG_FILE_NAME, AsNobody::NOBODY, static_cast<gid_t>(-1)), 0);
    }
    {
        AsNobody nobody(dir);
        save_song();
    }
    struct stat st;
    ASSERT_EQ(stat(SONG_FILE_NAME, &st), 0);
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits. This
    // check has to precede the chmod below, which overwrites the mode.
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    ASSERT_EQ(chmod(SONG_FILE_NAME, 0600), 0);  // to read it back
    expect_failure_left_old_file();
}

// The first three modes have no write bit for the owner, who is the one saving. In the last case
// 0644 does have one, but only for root; nobody falls under the others, who may just read.
INSTANTIATE_TEST_SUITE_P(ReadOnly, SongFileReadOnlyTest,
                         ::testing::Values(ReadOnlyCase{"Mode444", 0444, false}, ReadOnlyCase{"Mode000", 0, false},
                                           ReadOnlyCase{"Mode555", 0555, false},
                                           ReadOnlyCase{"AnotherUsersFile", 0644, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ModeCase {
    const char* name;
    // The mode put on the old file, and the mode expected once the save has replaced it.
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
    // When the tests do not run as root, this read also proves that the owner's read bit was
    // added: a file left at 0200 could not be opened here.
    EXPECT_EQ(read_file(SONG_FILE_NAME), "  72 240 71 240 0 480\n");
}

// In each row the second mode is the first with 0600 added: 0244 becomes 0644, while 0660 already
// contains those bits and stays as it is.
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
    // Made in this order. The second string is the link's own text, which the system resolves from
    // the directory holding the link: "mine.txt" in songs/link means songs/mine.txt. The word
    // ABSOLUTE is replaced by a full path when the test runs.
    std::vector<std::pair<std::string, std::string>> links;  // name, what it points to
    std::string target;                                      // the file the links lead to
    // When false the link dangles: the load must give an empty song, and the save must create the
    // target without making a backup.
    bool target_exists;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class SongFileLinkTest : public SongFileTest, public ::testing::WithParamInterface<LinkCase> {};

// Loads and saves through the link, then checks that the target has the new song, that each link
// still holds the same text, and that no unexpected name turned up beside the link or beside the
// target.
TEST_P(SongFileLinkTest, SaveReplacesTheTargetAndKeepsTheLink) {
    const LinkCase& c = GetParam();
    ASSERT_EQ(mkdir("songs", 0755), 0);
    if (c.target_exists) write_file(c.target, old_file);
    for (const auto& [name, points_to] : c.links) {
        // The scratch directory is known only at run time, so the table of cases cannot hold the
        // absolute path itself.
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
    // The backup belongs beside the link under its fixed name, not in songs, and must be a file of
    // its own. With no old file there is nothing to back up, so the set of names stays unchanged.
    if (c.target_exists) {
        EXPECT_EQ(read_file(BACKUP_FILE_NAME), old_file);
        EXPECT_FALSE(std::filesystem::is_symlink(BACKUP_FILE_NAME));
        names_after.insert(BACKUP_FILE_NAME);
    }
    EXPECT_EQ(dir.names(), names_after);
    // Lists the target's directory separately, so that a temporary file or a backup left there is
    // noticed. For the chain of links exactly songs/link and songs/mine.txt may be present.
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
    // Notes are set before the load so that a count of zero shows that the load emptied the song,
    // not that it was empty already.
    set_song(new_song);
    load_song();
    EXPECT_EQ(note_count, 0);
    host.pauses.clear();  // the load's message
    // The load has just emptied the song, so it is set again to give the save something to write.
    set_song(new_song);
    renumber_song();
    save_song();
    EXPECT_EQ(message_shown(27, 53), failed_message);
    // A save that put a regular file in place of the link would make read_symlink throw here.
    EXPECT_EQ(std::filesystem::read_symlink(SONG_FILE_NAME), SONG_FILE_NAME);
    EXPECT_EQ(dir.names(), std::set<std::string>{SONG_FILE_NAME});
}

// Whether `copy` gives nobody more than `original` did: where the owner or
// the group changed, the group and the others of the copy get at most what
// the original gave to all of owner, group and others.
testing::AssertionResult no_more_permissive(const struct stat& original, const struct stat& copy) {
    mode_t o = original.st_mode & 0777, c = copy.st_mode & 0777;
    bool same_people = original.st_uid == copy.st_uid && original.st_gid == copy.st_gid;
    // The three shifts line up the owner, group and other digits, the AND keeps what all three
    // had, and multiplying by 011 copies that digit to group and others. For 0646 the digits 6, 4
    // and 6 leave 4, so 044 is allowed; for 0640 nothing is.
    mode_t allowed = same_people ? o : (o & (o >> 3) & (o >> 6) & 07) * 011;
    // The owner's bits are ignored. With 044 allowed, a copy of mode 0644 passes, while 0646 fails
    // because of the extra write bit 02.
    if ((c & 077 & ~allowed) == 0) return testing::AssertionSuccess();
    char text[80];
    // With ten-digit ids the text takes 74 characters, so it fits the buffer with its terminator.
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
    // mkdtemp creates the directory with mode 0700. Nobody must be able to search it and to create
    // and rename files in it, or the save through the link would fail.
    ASSERT_EQ(chmod(elsewhere.path.c_str(), 0777), 0);
    const std::string target = elsewhere.path + "/song.txt";
    write_file(target, old_file);
    ASSERT_EQ(chown(target.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
    // Taken before the save, because afterwards the path leads to the new file and the old owner
    // and mode can no longer be read from it.
    struct stat original;
    ASSERT_EQ(stat(target.c_str(), &original), 0);
    make_link(target.c_str(), SONG_FILE_NAME);
    set_song(new_song);
    renumber_song();
    {
        // The optional lets one block serve both kinds of case: the guard is built only when
        // nobody saves, and is destroyed at the end of the block, before the checks.
        std::optional<AsNobody> nobody;
        if (c.as_nobody) nobody.emplace(dir);
        save_song();
    }
    EXPECT_EQ(message_shown(25, 56), saved_message);
    EXPECT_EQ(read_file(target), "  72 240 71 240 0 480\n");
    EXPECT_TRUE(std::filesystem::is_symlink(SONG_FILE_NAME));
    EXPECT_EQ(read_file(BACKUP_FILE_NAME), old_file);
    struct stat backup, saved_file;
    // lstat does not follow links, so the S_ISREG check below would catch a backup that is merely
    // a symbolic link.
    ASSERT_EQ(lstat(BACKUP_FILE_NAME, &backup), 0);
    ASSERT_EQ(stat(target.c_str(), &saved_file), 0);
    EXPECT_TRUE(S_ISREG(backup.st_mode));
    EXPECT_TRUE(no_more_permissive(original, backup));
    EXPECT_TRUE(no_more_permissive(original, saved_file));
    // Only root can give a file to another user, so exact ownership is demanded just here. When
    // nobody saves, only the limits checked above apply.
    if (!c.as_nobody) {
        // Root saving a user's file leaves it, and its backup, the user's.
        EXPECT_EQ(saved_file.st_uid, c.owner);
        EXPECT_EQ(saved_file.st_gid, c.group);
        EXPECT_EQ(saved_file.st_mode & 0777, c.mode);
        EXPECT_EQ(backup.st_uid, c.owner);
        EXPECT_EQ(backup.st_mode & 0777, c.mode);
    }
}

// In the second case nobody is neither owner nor in the file's group, and may write only through
// the last digit of 0646. If the new file's owner changes, its group and others may have read at
// most.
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

// A file cannot be renamed over a directory, so the backup step cannot succeed. The save must
// still replace the song, report success and leave no temporary file behind.
TEST_P(SongFileBlockedBackupTest, SaveStillHappens) {
    write_file(SONG_FILE_NAME, old_file);
    GetParam().make();
    const auto names_before = dir.names();
    EXPECT_EQ(saved(new_song), "  72 240 71 240 0 480\n");
    EXPECT_EQ(message_shown(25, 56), saved_message);
    EXPECT_TRUE(std::filesystem::is_directory(BACKUP_FILE_NAME));
    EXPECT_EQ(dir.names(), names_before);
}

// The empty directory is the sharper case, since a plain rmdir could clear it out of the way; the
// save must leave it standing too.
INSTANTIATE_TEST_SUITE_P(BlockedBackup, SongFileBlockedBackupTest,
                         ::testing::Values(BlockedBackupCase{"EmptyDirectory", [] { mkdir(BACKUP_FILE_NAME, 0755); }},
                                           BlockedBackupCase{"DirectoryWithAFile",
                                                             [] {
                                                                 mkdir(BACKUP_FILE_NAME, 0755);
                                                                 write_file(std::string(BACKUP_FILE_NAME) + "/x", "x");
                                                             }}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
