// Files that never replace anything (files/new_file.h): the first free name
// of a series, whatever stands under the names before it.
#include "files/new_file.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "files/resolve_path.h"
#include "tests/scratch_directory.h"

namespace {

// Exercises claiming a free name in a series, first for new bytes and then for a file that already
// exists. One helper goes through a temporary file: create, write, sync, then link to the first
// free name, so a name appears only once its content is complete. The other pins both paths and
// keeps the source under the series. The tests fill a scratch directory with occupied names, call
// a helper, and check the name chosen, the bytes and what else is left in the directory.
bool write_new(const char* path, const std::string& bytes, std::string& chosen, FileError& error) {
    TempFile temp;
    if (!temp_create(temp, path, 0600, error)) return false;
    if (write(temp.fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || !temp_sync(temp, error)) {
        temp_discard(temp);
        return false;
    }
    char name[PATH_MAX];
    // No discard follows, whatever the result: NoFreeNameLeavesNothing relies on this call leaving
    // no temporary file behind when it fails.
    bool ok = temp_link_free_name(temp, path, name, sizeof name, error);
    chosen = ok ? name : "";
    return ok;
}

// keep_under_free_name from the path `from` to the series of `series`, both
// in directories pinned as the writer pins them.
bool keep(const char* from, const char* series, char* chosen, FileError& error) {
    PinnedPath source, where;
    // The && chain stops at the first failure, so the keep runs only with both directories pinned,
    // and error comes from the step that failed.
    return pin_path(from, source, error) && pin_path(series, where, error, LastLink::Keep) &&
           keep_under_free_name(source.dir, source.name, where.dir, where.name, chosen, error);
}

class NewFileTest : public ::testing::Test {
protected:
    // Built anew for each test, so names taken in one test don't shift the numbers expected in
    // another.
    ScratchDirectory dir;
};

TEST_F(NewFileTest, TakesTheFirstFreeNameWhateverStandsBefore) {
    write_file("ZIMBELA.SAV", "another run's");
    ASSERT_EQ(mkdir("ZIMBELA.SAV.1", 0755), 0);
    // A check that follows links would take this name for free, and creating through it would aim
    // at elsewhere/, hence the later check that it doesn't exist.
    ASSERT_EQ(symlink("elsewhere/notes.txt", "ZIMBELA.SAV.2"), 0);  // dangling
    ASSERT_EQ(mkfifo("ZIMBELA.SAV.3", 0644), 0);
    std::string chosen;
    FileError error;
    ASSERT_TRUE(write_new("ZIMBELA.SAV", "mine", chosen, error)) << file_error_text(error);
    EXPECT_EQ(chosen, "ZIMBELA.SAV.4");
    EXPECT_EQ(read_file("ZIMBELA.SAV.4"), "mine");
    EXPECT_EQ(read_file("ZIMBELA.SAV"), "another run's");
    EXPECT_FALSE(std::filesystem::exists("elsewhere"));
    // The first call took .4, so the same series now goes on to .5.
    ASSERT_TRUE(write_new("ZIMBELA.SAV", "again", chosen, error));
    EXPECT_EQ(chosen, "ZIMBELA.SAV.5");
}

// A series of the longest name: each later name is fitted within NAME_MAX,
// its start and a hash of the whole kept, so that it still shows whose it is.
TEST_F(NewFileTest, TheSeriesOfALongestNameStaysWithinNameMax) {
    // With ".sav" the name is exactly NAME_MAX long, so even a suffix of ".1" would be two
    // characters too many.
    const std::string longest(NAME_MAX - 4, 'n');
    const std::string name = longest + ".sav";
    std::set<std::string> chosen;
    for (int n = 0; n < 3; ++n) {
        std::string one;
        FileError error;
        ASSERT_TRUE(write_new(name.c_str(), "kept " + std::to_string(n), one, error)) << file_error_text(error);
        EXPECT_LE(one.size(), std::size_t{NAME_MAX});
        EXPECT_EQ(one.substr(0, 200), name.substr(0, 200));
        EXPECT_EQ(read_file(one), "kept " + std::to_string(n));
        chosen.insert(one);
    }
    EXPECT_EQ(chosen.size(), 3u);
    EXPECT_TRUE(chosen.count(name));
    EXPECT_EQ(dir.names().size(), 3u);  // nothing else beside them
}

TEST_F(NewFileTest, NoFreeNameLeavesNothing) {
    write_file("ZIMBELA.SAV", "x");
    // The plain name and .1 to .(FREE_NAME_TRIES - 1) make FREE_NAME_TRIES names, all taken.
    for (int n = 1; n < FREE_NAME_TRIES; ++n) write_file("ZIMBELA.SAV." + std::to_string(n), "x");
    const auto before = dir.names();
    std::string chosen;
    FileError error;
    EXPECT_FALSE(write_new("ZIMBELA.SAV", "mine", chosen, error));
    EXPECT_EQ(error.code, EEXIST);
    EXPECT_EQ(dir.names(), before);
}

TEST_F(NewFileTest, AnExistingFileIsKeptUnderTheFirstFreeName) {
    write_file("ZIMBELA.TXT", "\xff\xfe not a song");
    write_file("ZIMBELA.BAD", "an older bad file");
    char chosen[PATH_MAX];
    FileError error;
    ASSERT_TRUE(keep("ZIMBELA.TXT", "ZIMBELA.BAD", chosen, error));
    EXPECT_STREQ(chosen, "ZIMBELA.BAD.1");
    EXPECT_EQ(read_file("ZIMBELA.BAD.1"), "\xff\xfe not a song");
    EXPECT_EQ(read_file("ZIMBELA.BAD"), "an older bad file");
    struct stat a, b;
    ASSERT_EQ(stat("ZIMBELA.TXT", &a), 0);
    ASSERT_EQ(stat("ZIMBELA.BAD.1", &b), 0);
    // Equal inode numbers in one directory mean one file with two names, not a copy.
    EXPECT_EQ(a.st_ino, b.st_ino) << "a second link, where the file system has them";
}

// Across file systems there are no second links: a copy, no more open.
TEST_F(NewFileTest, AFileOnAnotherFileSystemIsKeptAsACopy) {
    // A writable array, since mkdtemp replaces the X's in place.
    char pattern[] = "/dev/shm/zimbela-test-XXXXXX";
    if (!mkdtemp(pattern)) GTEST_SKIP() << "no /dev/shm";
    const std::string elsewhere = pattern;
    struct stat here, there;
    // On the same device a hard link could succeed and the copy would go untested.
    if (stat(".", &here) != 0 || stat(pattern, &there) != 0 || here.st_dev == there.st_dev) {
        std::filesystem::remove_all(elsewhere);
        GTEST_SKIP() << "/dev/shm is on the same file system";
    }
    write_file(elsewhere + "/song.txt", "bad bytes");
    // Set-user-ID plus 0640; the copy is expected to have 0640 alone, and the 07777 mask below
    // would reveal the extra bit.
    chmod((elsewhere + "/song.txt").c_str(), 04640);
    char chosen[PATH_MAX];
    FileError error;
    bool kept = keep((elsewhere + "/song.txt").c_str(), "ZIMBELA.BAD", chosen, error);
    std::string copied = read_file("ZIMBELA.BAD");
    struct stat st;
    stat("ZIMBELA.BAD", &st);
    // Removed before the assertion, because a failing ASSERT_TRUE returns at once and would leave
    // the directory in /dev/shm.
    std::filesystem::remove_all(elsewhere);
    ASSERT_TRUE(kept) << file_error_text(error);
    EXPECT_EQ(copied, "bad bytes");
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(dir.names(), std::set<std::string>{"ZIMBELA.BAD"});
}

}  // namespace
