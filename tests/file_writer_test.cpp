// The safe writer of files/ against its own contract (files/file_replace.h),
// with the kernel's failures put in through the system-call table: a full
// disk, an I/O error, a short write, no second links, no descriptors left,
// no unnamed files, and a directory swapped for a link while the disk
// flushes. After each: the new file whole in place, or the old file whole
// and nothing left beside it.
#include "files/file_replace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>

#include "tests/injected_faults.h"
#include "tests/scratch_directory.h"

namespace {

const std::string OLD = "the old file\n";
const std::string NEW(100000, 'n');  // many writes' worth

// Replaces `name` with NEW, keeping the old file as `backup`.
bool replaced(const char* name, const char* backup, FileReplacement& replacement) {
    if (!begin_replace(replacement, name, backup)) return false;
    if (!replace_write(replacement, NEW.data(), NEW.size())) {
        abandon_replace(replacement);
        return false;
    }
    return finish_replace(replacement, backup);
}

struct FaultCase {
    const char* name;
    std::function<void(injected::Plan&)> fault;
    bool saved;      // the new file is in place
    int code;        // the error when not
    bool backed_up;  // the old file is kept as song.bak
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class WriterFaultTest : public ::testing::TestWithParam<FaultCase> {
protected:
    ScratchDirectory dir;
};

TEST_P(WriterFaultTest, TheNewFileWholeOrTheOldOneAndNothingLeft) {
    const FaultCase& c = GetParam();
    write_file("song.txt", OLD);
    FileReplacement replacement;
    bool saved;
    {
        injected::Faults faults;
        c.fault(injected::plan);
        saved = replaced("song.txt", "song.bak", replacement);
    }
    EXPECT_EQ(saved, c.saved) << file_error_text(replacement.error);
    EXPECT_EQ(read_file("song.txt"), c.saved ? NEW : OLD);
    if (!c.saved) {
        EXPECT_EQ(replacement.error.code, c.code) << file_error_text(replacement.error);
    }
    std::set<std::string> names = {"song.txt"};
    if (c.backed_up) names.insert("song.bak");
    EXPECT_EQ(dir.names(), names);
    if (c.backed_up) {
        EXPECT_EQ(read_file("song.bak"), OLD);
    }
    EXPECT_EQ(replacement.backup, c.backed_up ? BackupResult::Kept : saved ? BackupResult::Failed : BackupResult::None);
    EXPECT_FALSE(file_write_under_way());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WriterFaultTest,
    ::testing::Values(
        FaultCase{"NoFault", [](injected::Plan&) {}, true, 0, true},
        FaultCase{"FullDisk", [](injected::Plan& p) { p.write_errno = ENOSPC; }, false, ENOSPC, false},
        FaultCase{"ShortWritesThenAFullDisk",
                  [](injected::Plan& p) {
                      p.short_writes = 3;
                      p.write_errno = ENOSPC;
                  },
                  false, ENOSPC, false},
        FaultCase{"ShortWritesOnly", [](injected::Plan& p) { p.short_writes = 5; }, true, 0, true},
        FaultCase{"IoErrorOnWrite", [](injected::Plan& p) { p.write_errno = EIO; }, false, EIO, false},
        FaultCase{"IoErrorOnTheFilesFlush", [](injected::Plan& p) { p.file_fsync_errno = EIO; }, false, EIO, false},
        FaultCase{"DirectoryFlushFailingAfterTheRename", [](injected::Plan& p) { p.dir_fsync_errno = EIO; }, true, 0,
                  true},
        FaultCase{"NoDescriptorsLeft", [](injected::Plan& p) { p.create_errno = EMFILE; }, false, EMFILE, false},
        FaultCase{"NoUnnamedFiles", [](injected::Plan& p) { p.no_tmpfile = true; }, true, 0, true},
        // No second link (another file system): the backup is a copy.
        FaultCase{"NoSecondLinks", [](injected::Plan& p) { p.link_errno = EXDEV; }, true, 0, true},
        FaultCase{"NoSecondLinksNoUnnamedFiles",
                  [](injected::Plan& p) {
                      p.link_errno = EXDEV;
                      p.no_tmpfile = true;
                  },
                  true, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WriterBackupTest, ABackupNameThatIsADirectoryIsToldAndTheFileStillSaved) {
    ScratchDirectory dir;
    write_file("song.txt", OLD);
    ASSERT_EQ(mkdir("song.bak", 0755), 0);
    FileReplacement replacement;
    ASSERT_TRUE(replaced("song.txt", "song.bak", replacement)) << file_error_text(replacement.error);
    EXPECT_EQ(read_file("song.txt"), NEW);
    EXPECT_EQ(replacement.backup, BackupResult::Failed);
    EXPECT_STREQ(file_error_text(replacement.backup_error), "is a directory");
    EXPECT_TRUE(std::filesystem::is_empty("song.bak"));
}

TEST(WriterBackupTest, ABackupThatCannotBeMadeAtAllStillSaves) {
    ScratchDirectory dir;
    write_file("song.txt", OLD);
    FileReplacement replacement;
    ASSERT_TRUE(begin_replace(replacement, "song.txt")) << file_error_text(replacement.error);
    ASSERT_TRUE(replace_write(replacement, NEW.data(), NEW.size()));
    injected::Faults faults;
    injected::plan.link_errno = EXDEV;        // no second link,
    injected::plan.create_errno = ENOSPC;     // and no room for a copy
    ASSERT_TRUE(finish_replace(replacement, "song.bak")) << file_error_text(replacement.error);
    EXPECT_EQ(replacement.backup, BackupResult::Failed);
    EXPECT_EQ(replacement.backup_error.code, ENOSPC);
    EXPECT_EQ(read_file("song.txt"), NEW);
    EXPECT_EQ(dir.names(), std::set<std::string>{"song.txt"});
}

// The directory checked is the directory written: swapped for a link to
// another while the new file is flushed, the write still lands in the
// directory that was walked (now under its new name), never through the
// link.
TEST(WriterSwapTest, ADirectorySwappedForALinkMidSaveIsNotFollowed) {
    ScratchDirectory dir;
    ASSERT_EQ(mkdir("shared", 0755), 0);
    ASSERT_EQ(mkdir("victim", 0755), 0);
    write_file("shared/song.txt", OLD);
    write_file("victim/song.txt", "the victim's\n");
    FileReplacement replacement;
    bool saved;
    {
        injected::Faults faults;
        injected::plan.before_file_fsync = [] {
            injected::plan.before_file_fsync = nullptr;
            ASSERT_EQ(rename("shared", "shared.old"), 0);
            ASSERT_EQ(symlink("victim", "shared"), 0);
        };
        saved = replaced("shared/song.txt", "shared/song.bak", replacement);
    }
    ASSERT_TRUE(saved) << file_error_text(replacement.error);
    EXPECT_EQ(read_file("shared.old/song.txt"), NEW);
    EXPECT_EQ(read_file("victim/song.txt"), "the victim's\n");
    EXPECT_EQ(read_file("shared.old/song.bak"), OLD);
    EXPECT_FALSE(std::filesystem::exists("victim/song.bak"));
    std::set<std::string> in_victim;
    for (const auto& entry : std::filesystem::directory_iterator("victim")) in_victim.insert(entry.path().filename());
    EXPECT_EQ(in_victim, std::set<std::string>{"song.txt"});
}

// A new file (a recovery file) the same way.
TEST(WriterSwapTest, ANewFilesDirectorySwappedMidWriteIsNotFollowed) {
    ScratchDirectory dir;
    ASSERT_EQ(mkdir("shared", 0755), 0);
    ASSERT_EQ(mkdir("victim", 0755), 0);
    TempFile temp;
    FileError error;
    ASSERT_TRUE(temp_create(temp, "shared/song.sav", 0644, error)) << file_error_text(error);
    ASSERT_EQ(write(temp.fd, "kept\n", 5), 5);
    ASSERT_EQ(rename("shared", "shared.old"), 0);
    ASSERT_EQ(symlink("victim", "shared"), 0);
    ASSERT_TRUE(temp_link_as(temp, "shared/song.sav", error)) << file_error_text(error);
    EXPECT_EQ(read_file("shared.old/song.sav"), "kept\n");
    EXPECT_TRUE(std::filesystem::is_empty("victim"));
}

}  // namespace

namespace {

// A song that its user may write in a directory they may not (a 666 file in
// another user's 755 directory): kept whole in the state directory first,
// then written in place. Either as nobody, so that the kernel's permission
// bits bar the directory, or with the directory barred through the table.
struct InPlaceCase {
    const char* name;
    bool as_nobody;
    bool disk_fills;  // the disk fills part way through the write
};

void PrintTo(const InPlaceCase& c, std::ostream* os) { *os << c.name; }

class WriterInPlaceTest : public ::testing::TestWithParam<InPlaceCase> {
protected:
    ScratchDirectory dir;
    std::string state;
    void SetUp() override {
        if (GetParam().as_nobody && geteuid() != 0) {
            GTEST_SKIP() << "needs root to write as another user";
        }
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        ASSERT_EQ(mkdir("locked", 0755), 0);
        write_file("locked/song.txt", OLD);
        ASSERT_EQ(chmod("locked/song.txt", 0666), 0);
        ASSERT_EQ(mkdir("state", 0700), 0);
        if (GetParam().as_nobody) {
            ASSERT_EQ(chown("state", 65534, 65534), 0);
        }
        state = (dir.path() / "state").string();
        setenv("XDG_STATE_HOME", state.c_str(), 1);
    }
    void TearDown() override { unsetenv("XDG_STATE_HOME"); }
};

TEST_P(WriterInPlaceTest, TheOldFileIsKeptFirstThenWrittenInPlace) {
    const InPlaceCase& c = GetParam();
    struct stat before;
    ASSERT_EQ(stat("locked/song.txt", &before), 0);
    FileReplacement replacement;
    bool begun, saved = false;
    if (c.as_nobody) {
        ASSERT_EQ(seteuid(65534), 0);
    }
    {
        injected::Faults faults;
        struct stat locked;
        if (!c.as_nobody && stat("locked", &locked) == 0) injected::plan.barred_directory = locked.st_ino;
        begun = begin_replace(replacement, "locked/song.txt", "locked/song.bak");
        if (c.disk_fills) {
            injected::plan.short_writes = 1;
            injected::plan.write_errno = ENOSPC;
        }
        if (begun && replace_write(replacement, NEW.data(), NEW.size())) {
            saved = finish_replace(replacement, "locked/song.bak");
        } else if (begun) {
            injected::plan.write_errno = 0;  // the truncated file has made room
            abandon_replace(replacement);
        }
    }
    if (c.as_nobody) {
        ASSERT_EQ(seteuid(0), 0);
    }
    ASSERT_TRUE(begun) << file_error_text(replacement.error);
    EXPECT_TRUE(replacement.in_place);
    EXPECT_EQ(saved, !c.disk_fills);
    EXPECT_EQ(read_file("locked/song.txt"), c.disk_fills ? OLD : NEW);
    EXPECT_EQ(replacement.backup, BackupResult::Kept);
    EXPECT_EQ(replacement.backup_path, state + "/zimbela/song.bak");
    EXPECT_EQ(read_file(state + "/zimbela/song.bak"), OLD);
    struct stat st;
    ASSERT_EQ(stat("locked/song.txt", &st), 0);
    EXPECT_EQ(st.st_ino, before.st_ino);  // the same file, its owner's still
    EXPECT_EQ(st.st_uid, before.st_uid);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    std::set<std::string> locked;
    for (const auto& entry : std::filesystem::directory_iterator("locked")) locked.insert(entry.path().filename());
    EXPECT_EQ(locked, std::set<std::string>{"song.txt"});
    EXPECT_FALSE(file_write_under_way());
    EXPECT_EQ(replacement.kept_copy, -1);  // the copy held for the undo is closed
}

INSTANTIATE_TEST_SUITE_P(InPlace, WriterInPlaceTest,
                         ::testing::Values(InPlaceCase{"Saved", true, false},
                                           InPlaceCase{"DiskFillsPartWay", true, true},
                                           InPlaceCase{"SavedInABarredDirectory", false, false},
                                           InPlaceCase{"DiskFillsPartWayInABarredDirectory", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where no copy can be kept, nothing is written in place: the directory
// barred through the table (and, as root, also by the kernel as nobody).
TEST(WriterInPlaceRefusedTest, NoCopyNoWrite) {
    for (bool as_nobody : {false, true}) {
        if (as_nobody && geteuid() != 0) continue;
        SCOPED_TRACE(as_nobody ? "as nobody" : "barred through the table");
        ScratchDirectory dir;
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        ASSERT_EQ(mkdir("locked", 0755), 0);
        write_file("locked/song.txt", OLD);
        ASSERT_EQ(chmod("locked/song.txt", 0666), 0);
        setenv("XDG_STATE_HOME", "/proc/no-state-here", 1);
        FileReplacement replacement;
        bool begun;
        {
            injected::Faults faults;
            struct stat locked;
            ASSERT_EQ(stat("locked", &locked), 0);
            if (!as_nobody) injected::plan.barred_directory = locked.st_ino;
            if (as_nobody) {
                ASSERT_EQ(seteuid(65534), 0);
            }
            begun = begin_replace(replacement, "locked/song.txt", "locked/song.bak");
            if (as_nobody) {
                ASSERT_EQ(seteuid(0), 0);
            }
        }
        unsetenv("XDG_STATE_HOME");
        EXPECT_FALSE(begun);
        EXPECT_EQ(replacement.error.code, EACCES);
        EXPECT_EQ(read_file("locked/song.txt"), OLD);
        EXPECT_FALSE(replacement.in_place);
    }
}

}  // namespace
