// The one open for reading (files/open_for_reading.h): a descriptor for a
// regular file, and for anything else the reason, a file that could not be
// read never told as one that is not there or not a file.
#include "files/open_for_reading.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <ostream>
#include <string>

#include "files/system_calls.h"
#include "tests/injected_faults.h"
#include "tests/scratch_directory.h"

namespace {

struct ReadCase {
    const char* name;
    std::function<void()> make;  // puts what "it" names in place
    ReadRefusal refusal;
    int code;
    int injected_errno;  // the open for reading fails so, 0: it does not
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class OpenForReadingTest : public ::testing::TestWithParam<ReadCase> {
protected:
    ScratchDirectory dir;
};

TEST_P(OpenForReadingTest, TellsWhatItFound) {
    const ReadCase& c = GetParam();
    // The set-up runs before the fault is planned, so only open_for_reading can meet the planned
    // errno.
    c.make();
    OpenedFile opened;
    bool open;
    {
        injected::Faults faults;
        injected::plan.read_open_errno = c.injected_errno;
        open = open_for_reading("it", opened);
    }
    EXPECT_EQ(open, c.refusal == ReadRefusal::None);
    EXPECT_EQ(opened.refusal, c.refusal);
    EXPECT_EQ(opened.error.code, c.code) << file_error_text(opened.error);
    if (open) {
        // More bytes are asked for than the five expected: a longer file would return more than 5,
        // and the zeroed rest ends the string for EXPECT_STREQ.
        char bytes[8] = {};
        EXPECT_EQ(read(opened.fd, bytes, sizeof bytes), 5);
        EXPECT_STREQ(bytes, "notes");
        close(opened.fd);
    } else {
        EXPECT_EQ(opened.fd, -1);
    }
}

void song() { write_file("it", "notes"); }

// The target is stored in the link as written, so link_it("it") makes a link that leads to itself,
// hence ELOOP.
void link_it(const char* to) { ASSERT_EQ(symlink(to, "it"), 0); }

// The last five cases put a good regular file in place and fail just the open for reading: the
// errno must come back unchanged as ReadError, and even EACCES is not told as Missing. /dev/zero
// can be read, yet it is refused for its type, and a FIFO without a writer would hang a plain
// blocking open.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenForReadingTest,
    ::testing::Values(ReadCase{"ARegularFile", song, ReadRefusal::None, 0, 0},
                      ReadCase{"ALinkToOne", [] { write_file("real", "notes"), link_it("real"); },
                               ReadRefusal::None, 0, 0},
                      ReadCase{"Missing", [] {}, ReadRefusal::Missing, ENOENT, 0},
                      ReadCase{"ADanglingLink", [] { link_it("nowhere"); }, ReadRefusal::Missing, ENOENT, 0},
                      ReadCase{"ALinkToItself", [] { link_it("it"); }, ReadRefusal::LinkRefused, ELOOP, 0},
                      ReadCase{"ADirectory", [] { mkdir("it", 0755); }, ReadRefusal::Directory, EISDIR, 0},
                      ReadCase{"AFifo", [] { mkfifo("it", 0644); }, ReadRefusal::NotRegular, EINVAL, 0},
                      ReadCase{"ALinkToADevice", [] { link_it("/dev/zero"); }, ReadRefusal::NotRegular,
                               EINVAL, 0},
                      ReadCase{"NoDescriptorsLeft", song, ReadRefusal::ReadError, EMFILE, EMFILE},
                      ReadCase{"NoneInTheSystem", song, ReadRefusal::ReadError, ENFILE, ENFILE},
                      ReadCase{"NoMemory", song, ReadRefusal::ReadError, ENOMEM, ENOMEM},
                      ReadCase{"AnIoError", song, ReadRefusal::ReadError, EIO, EIO},
                      ReadCase{"NoPermission", song, ReadRefusal::ReadError, EACCES, EACCES}),
    [](const auto& info) { return std::string(info.param.name); });

// Swapped between the walk and the open: the open never takes what the walk
// did not check. The first open for reading finds `it` replaced (by a link,
// another file, a FIFO) and the name is walked again: what it then leads to
// is opened, or refused for what it is.
struct SwapCase {
    const char* name;
    void (*swap)();
    ReadRefusal refusal;
};

void PrintTo(const SwapCase& c, std::ostream* os) { *os << c.name; }

// swapping_openat takes only openat's own arguments, so the test hands it the swap and the number
// of swaps left through these two globals.
const SwapCase* swap_in_use = nullptr;
int swaps_left = 0;

int swapping_openat(int dir, const char* path, int flags, mode_t mode) {
    // O_RDONLY is no bit of its own, so the access mode is compared under O_ACCMODE, and O_PATH
    // opens, which cannot read, are left out. The swap comes just before the kernel's open, which
    // then meets the replaced name.
    if (!(flags & O_PATH) && (flags & O_ACCMODE) == O_RDONLY && swaps_left > 0) {
        --swaps_left;
        swap_in_use->swap();
    }
    return kernel_system_calls().openat(dir, path, flags, mode);
}

class OpenForReadingSwapTest : public ::testing::TestWithParam<SwapCase> {
protected:
    ScratchDirectory dir;
};

TEST_P(OpenForReadingSwapTest, WhatIsOpenedIsWhatTheNameLeadsToWhenOpened) {
    write_file("it", "first");
    write_file("other", "notes");
    swap_in_use = &GetParam();
    swaps_left = 1;
    SystemCalls calls = kernel_system_calls();
    calls.openat = swapping_openat;
    OpenedFile opened;
    bool open;
    {
        SystemCallOverride swapping(calls);
        open = open_for_reading("it", opened);
    }
    // Zero proves that the swap took place before an open for reading, also where the result is a
    // refusal.
    EXPECT_EQ(swaps_left, 0);
    EXPECT_EQ(opened.refusal, GetParam().refusal);
    ASSERT_EQ(open, GetParam().refusal == ReadRefusal::None) << file_error_text(opened.error);
    if (!open) return;
    char bytes[8] = {};
    EXPECT_EQ(read(opened.fd, bytes, sizeof bytes), 5);
    EXPECT_STREQ(bytes, "notes");
    struct stat other;
    ASSERT_EQ(stat("other", &other), 0);
    // The symbolic link and the hard link both lead to the inode of `other`, so opened.st must
    // describe the file that was opened, not the first `it`.
    EXPECT_EQ(opened.st.st_ino, other.st_ino);
    close(opened.fd);
}

// unlink comes first in each swap because symlink, link and mkfifo fail with EEXIST on a taken
// name.
INSTANTIATE_TEST_SUITE_P(
    Swaps, OpenForReadingSwapTest,
    ::testing::Values(SwapCase{"ForALink", [] { unlink("it"), symlink("other", "it"); }, ReadRefusal::None},
                      SwapCase{"ForAnotherFile", [] { unlink("it"), link("other", "it"); }, ReadRefusal::None},
                      SwapCase{"ForAFifo", [] { unlink("it"), mkfifo("it", 0644); }, ReadRefusal::NotRegular}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OpenForReadingSharedTest, AnotherUsersLinkInASharedDirectoryIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make another user's link";
    ScratchDirectory dir;
    write_file("secret", "root's");
    ASSERT_EQ(mkdir("shared", 01777), 0);
    // mkdir's mode is cut by the umask, so chmod sets the sticky, world-writable mode in full.
    ASSERT_EQ(chmod("shared", 01777), 0);
    ASSERT_EQ(symlink("../secret", "shared/it"), 0);
    // lchown changes the owner of the link itself, not of `secret`. The target is a regular file
    // that root can read, so the refusal comes from the link alone.
    ASSERT_EQ(lchown("shared/it", 65534, 65534), 0);
    OpenedFile opened;
    EXPECT_FALSE(open_for_reading("shared/it", opened));
    EXPECT_EQ(opened.refusal, ReadRefusal::LinkRefused);
    EXPECT_STREQ(file_error_text(opened.error), "a link in a shared directory that another user owns");
}

}  // namespace
