// Temporary files (files/temp_file.h): unnamed where the file system has
// O_TMPFILE, named and locked elsewhere; the removal of what a killed
// process left, and of what a signal interrupts.
#include "files/temp_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <string>

#include "files/file_replace.h"
#include "files/system_calls.h"
#include "files/temp_names.h"
#include "tests/scratch_directory.h"

// A file system without unnamed files, through the system-call table:
// O_TMPFILE refused as such a file system refuses it.
int open_without_unnamed_files(int dir, const char* path, int flags, mode_t mode) {
    // The single bit is compared because O_TMPFILE is that bit together with O_DIRECTORY: a
    // nonzero test against the whole of it would also refuse the plain opening of a directory.
    if ((flags & __O_TMPFILE) == __O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return kernel_system_calls().openat(dir, path, flags, mode);
}

// A copy of the kernel's table with openat alone exchanged, so named files are still created,
// locked, linked and renamed by the real calls.
SystemCalls without_unnamed_files() {
    SystemCalls calls = kernel_system_calls();
    calls.openat = open_without_unnamed_files;
    return calls;
}

namespace {

// regex_match takes the whole name or nothing: a dot, the target's name, a process id and 16
// lower-case hex digits, as in ".out.wav.123-0123456789abcdef.tmp".
const std::regex temp_name(R"(\.out\.wav\.\d+-[0-9a-f]{16}\.tmp)");

// True runs on the file system as it is, which must then support O_TMPFILE, since the tests expect
// an unnamed file there; false runs the same tests with O_TMPFILE refused.
class TempFileTest : public ::testing::TestWithParam<bool> {
protected:
    ScratchDirectory dir;
    // Empty when unnamed files are wanted. Members are destroyed in reverse order, so an override
    // is destroyed before dir is.
    std::optional<SystemCallOverride> calls;
    void SetUp() override {
        if (!GetParam()) calls.emplace(without_unnamed_files());
    }
    bool unnamed() const { return GetParam(); }

    std::set<std::string> temp_names() {
        std::set<std::string> found;
        for (const std::string& name : dir.names())
            if (std::regex_match(name, temp_name)) found.insert(name);
        return found;
    }
};

TEST_P(TempFileTest, WrittenThenRenamedOverTheTarget) {
    write_file("out.wav", "old");
    TempFile temp;
    FileError error;
    ASSERT_TRUE(temp_create(temp, "out.wav", 0666, error)) << file_error_text(error);
    EXPECT_EQ(temp.unnamed, unnamed());
    EXPECT_TRUE(file_write_under_way());
    // Unnamed, it is in no directory; named, it is ours and locked.
    if (unnamed()) {
        EXPECT_EQ(dir.names(), std::set<std::string>{"out.wav"});
    } else {
        ASSERT_EQ(temp_names().size(), 1u);
        // flock locks belong to the open file description, so a second open of the file conflicts
        // with the first even inside one process. LOCK_NB turns that into an error instead of an
        // endless wait.
        int other = ::open(temp.name, O_RDONLY);
        ASSERT_GE(other, 0);
        EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0) << "not locked";
        close(other);
    }
    ASSERT_EQ(write(temp.fd, "new", 3), 3);
    ASSERT_TRUE(temp_sync(temp, error));
    ASSERT_TRUE(temp_rename_over(temp, "out.wav", error)) << file_error_text(error);
    EXPECT_FALSE(file_write_under_way());
    EXPECT_EQ(read_file("out.wav"), "new");
    EXPECT_EQ(dir.names(), std::set<std::string>{"out.wav"});
}

TEST_P(TempFileTest, DiscardedLeavesNothing) {
    TempFile temp;
    FileError error;
    ASSERT_TRUE(temp_create(temp, "out.wav", 0666, error));
    ASSERT_EQ(write(temp.fd, "x", 1), 1);
    temp_discard(temp);
    EXPECT_FALSE(file_write_under_way());
    EXPECT_TRUE(dir.names().empty());
}

TEST_P(TempFileTest, LinkedAsANewNameNeverOverAnother) {
    write_file("out.wav", "someone's");
    TempFile temp;
    FileError error;
    ASSERT_TRUE(temp_create(temp, "out.wav", 0600, error));
    ASSERT_EQ(write(temp.fd, "mine", 4), 4);
    EXPECT_FALSE(temp_link_as(temp, "out.wav", error));
    EXPECT_EQ(error.code, EEXIST);
    // The refused link leaves the temporary file usable, so the same one can be given the next
    // name. A named one loses its temporary name by this, as the directory listing below requires.
    EXPECT_TRUE(temp_link_as(temp, "out.wav.1", error)) << file_error_text(error);
    EXPECT_EQ(read_file("out.wav"), "someone's");
    EXPECT_EQ(read_file("out.wav.1"), "mine");
    EXPECT_EQ(dir.names(), (std::set<std::string>{"out.wav", "out.wav.1"}));
}

// The program's signal handling removes the file in use, from a handler.
void remove_and_end(int sig) {
    // The files go first, because the raised signal, by then back at its default action, ends the
    // process. The parent still sees a death by sig and not an ordinary exit.
    remove_temp_files_now();
    signal(sig, SIG_DFL);
    raise(sig);
}

TEST_P(TempFileTest, RemovedFromASignalHandler) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        // The child ends by the signal or through _exit, so it never runs the fixture's
        // destructors on the directory it shares with the parent. Exit codes 2 and 3 name the step
        // that failed; 4 means the signal did not end it.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            signal(sig, remove_and_end);
            TempFile temp;
            FileError error;
            if (!temp_create(temp, "out.wav", 0666, error)) _exit(2);
            if (write(temp.fd, "partial", 7) != 7) _exit(3);
            kill(getpid(), sig);
            _exit(4);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "signal " << sig << ": status " << status;
        EXPECT_TRUE(dir.names().empty()) << "signal " << sig;
    }
}

// Names past NAME_MAX: the temporary file's name is shortened, not refused.
TEST_P(TempFileTest, ALongestNameStillGetsATemporaryFile) {
    // The usual form adds at least 24 bytes to the target's name (two dots, one digit, a hyphen,
    // 16 hex digits and ".tmp"), so 255 bytes would become 279 or more.
    const std::string longest(NAME_MAX, 'n');
    write_file(longest, "old");
    TempFile temp;
    FileError error;
    ASSERT_TRUE(temp_create(temp, longest.c_str(), 0666, error)) << file_error_text(error);
    EXPECT_LE(std::strlen(temp.name), std::size_t{NAME_MAX});
    ASSERT_EQ(write(temp.fd, "new", 3), 3);
    ASSERT_TRUE(temp_rename_over(temp, longest.c_str(), error)) << file_error_text(error);
    EXPECT_EQ(read_file(longest), "new");
    EXPECT_EQ(dir.names(), std::set<std::string>{longest});
}

INSTANTIATE_TEST_SUITE_P(FileSystems, TempFileTest, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "Unnamed" : "Named"); });

// ---- what a killed process left -----------------------------------------------

// A process that has ended: its id names no process now.
pid_t ended_process() {
    pid_t child = fork();
    if (child == 0) _exit(0);
    // Until it is reaped, an ended child keeps its process id, and kill(pid, 0) would still find
    // it.
    waitpid(child, nullptr, 0);
    return child;
}

// Sets both the access and the modification time back, 20 minutes being 1200 seconds. On a
// symbolic link it changes the link itself, not its target.
void age(const std::string& name, int minutes) {
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= minutes * 60;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

std::string ours(pid_t pid, const char* hex = "0123456789abcdef") {
    return ".out.wav." + std::to_string(pid) + "-" + hex + ".tmp";
}

// A process that runs and holds the file's lock, as a write in progress;
// returns once the lock is held (-1 when it cannot be started).
pid_t process_holding_lock(const std::string& file) {
    // The pipe carries one byte, written after flock has returned, so the parent's read waits
    // until the lock is held.
    int ready[2];
    if (pipe(ready) != 0) return -1;
    pid_t writer = fork();
    if (writer == 0) {
        int fd = ::open(file.c_str(), O_RDONLY);
        flock(fd, LOCK_EX);
        char byte = 1;
        (void)!write(ready[1], &byte, 1);
        pause();
        _exit(0);
    }
    char byte = 0;
    // After a failed fork writer is -1 and the read is skipped, as nobody would ever send the
    // byte.
    const bool locked = writer > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    close(ready[1]);
    if (!locked && writer > 0) {
        kill(writer, SIGKILL);
        waitpid(writer, nullptr, 0);
    }
    return locked ? writer : -1;
}

class StaleTempFileTest : public ::testing::Test {
protected:
    ScratchDirectory dir;
};

TEST_F(StaleTempFileTest, OnlyOursThatNobodyWritesAreRemoved) {
    const pid_t gone = ended_process();
    // Named for a process that has ended, yet expected to stay: the lock counts for more than the
    // process id.
    const std::string held = ours(gone, "aaaaaaaaaaaaaaaa");
    write_file(held, "being written");
    const pid_t writer = process_holding_lock(held);
    ASSERT_GT(writer, 0);

    const std::set<std::string> removed = {
        ours(gone),                                       // its writer has ended
        "out.wav." + std::to_string(gone) + "-12.tmp",    // as earlier versions named them
        "out.wav." + std::to_string(gone) + "-0123456789abcdef.tmp",
        "out.wav.fedcba9876543210.tmp",                   // no process named: when old
    };
    // Several of these miss a removable name by one point: "0123456789abcdeg" ends in g, which is
    // no hex digit, and "other.wav" is another target.
    std::set<std::string> kept = {
        held,                                                   // locked by its writer
        ours(getpid()),                                         // ours in progress
        ours(writer, "bbbbbbbbbbbbbbbb"),                       // a running writer's
        "out.wav.cccccccccccccccc.tmp",                         // no process named, fresh
        ".out.wav." + std::to_string(gone) + "-0123456789abcdeg.tmp",  // not our name
        "other.wav." + std::to_string(gone) + "-0123456789abcdef.tmp",
        ".other.wav." + std::to_string(gone) + "-0123456789abcdef.tmp",
        "out.wav",
    };
    for (const std::string& name : removed) write_file(name, "left");
    for (const std::string& name : kept)
        if (name != held) write_file(name, "left");
    // Age alone separates this name from the "cccccccccccccccc" one, which was written just now;
    // neither names a process to ask about.
    age("out.wav.fedcba9876543210.tmp", 20);
    // Not a file, or another user's: never touched.
    const std::string directory = ours(gone, "dddddddddddddddd");
    ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
    kept.insert(directory);
    const std::string link = ours(gone, "eeeeeeeeeeeeeeee");
    ASSERT_EQ(symlink("out.wav", link.c_str()), 0);
    kept.insert(link);
    // Giving a file to another user takes root's rights, so the case is left out for anyone else.
    if (geteuid() == 0) {
        const std::string foreign = ours(gone, "ffffffffffffffff");
        write_file(foreign, "another user's");
        ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
        kept.insert(foreign);
    }

    int here = open(".", O_PATH | O_DIRECTORY);
    ASSERT_GE(here, 0);
    remove_stale_temp_files(here, "out.wav");
    close(here);

    // The writer must live until the removal is over, since its death releases the lock on held.
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    EXPECT_EQ(dir.names(), kept);
}

// ---- the replaced file's mode -----------------------------------------------


class ReplaceModeTest : public ::testing::TestWithParam<mode_t> {
protected:
    ScratchDirectory dir;
};

TEST_P(ReplaceModeTest, TheNewFileHasNoSetIdOrStickyBit) {
    write_file("out.wav", "old");
    ASSERT_EQ(chmod("out.wav", GetParam()), 0);
    FileReplacement replacement;
    ASSERT_TRUE(begin_replace(replacement, "out.wav")) << file_error_text(replacement.error);
    ASSERT_TRUE(replace_write(replacement, "new", 3));
    ASSERT_TRUE(finish_replace(replacement, nullptr)) << file_error_text(replacement.error);
    struct stat st;
    ASSERT_EQ(stat("out.wav", &st), 0);
    // 04777 becomes 0777, 02755 becomes 0755, 01666 becomes 0666 and 06711 becomes 0711; 0644
    // stays. The owner's read and write bits are expected in any case.
    EXPECT_EQ(st.st_mode & 07777, (GetParam() & 0777) | 0600) << std::oct << GetParam();
    EXPECT_EQ(read_file("out.wav"), "new");
}

INSTANTIATE_TEST_SUITE_P(Modes, ReplaceModeTest, ::testing::Values(04777, 02755, 01666, 06711, 0644));

TEST(NewFileModeTest, ANewFileTakesTheUmask) {
    ScratchDirectory dir;
    // The umask belongs to the whole process, so it is put back before the assertions, which could
    // leave the test early. 0666 without the bits of 027 is 0640.
    mode_t before = umask(027);
    FileReplacement replacement;
    bool begun = begin_replace(replacement, "new.wav");
    bool done = begun && replace_write(replacement, "x", 1) && finish_replace(replacement, nullptr);
    umask(before);
    ASSERT_TRUE(done) << file_error_text(replacement.error);
    struct stat st;
    ASSERT_EQ(stat("new.wav", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

}  // namespace
