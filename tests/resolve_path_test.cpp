// Where a name leads (files/resolve_path.h): links followed as the kernel's
// protected_symlinks rule follows them, whatever the machine's setting.
#include "files/resolve_path.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <string>

#include "tests/scratch_directory.h"

namespace {

// Any uid but root's would do: the shared-directory tests run as root, so a link with this owner
// belongs to another user.
constexpr uid_t NOBODY = 65534;

// Folds both outcomes into one string, so a test compares either a path or "(refused)". The error
// is kept only if the caller passes a place for it.
std::string resolved(const char* name, FileError* error = nullptr) {
    char out[PATH_MAX];
    FileError ignored;
    if (!resolve_path(name, out, sizeof out, error ? *error : ignored)) return "(refused)";
    return out;
}

class ResolvePathTest : public ::testing::Test {
protected:
    // Built before each test body, so the relative names below are made and resolved inside a
    // fresh current directory.
    ScratchDirectory dir;
};

TEST_F(ResolvePathTest, NamesWithoutLinksStayAsTheyAre) {
    ASSERT_EQ(mkdir("songs", 0755), 0);
    write_file("songs/a.txt", "");
    EXPECT_EQ(resolved("ZIMBELA.TXT"), "ZIMBELA.TXT");  // need not exist
    EXPECT_EQ(resolved("songs/a.txt"), "songs/a.txt");
    EXPECT_EQ(resolved("./songs//a.txt"), "songs/a.txt");
    EXPECT_EQ(resolved("songs/../ZIMBELA.TXT"), "ZIMBELA.TXT");
    // A leading ".." has no earlier part to cancel, so it stays, while ".." at the root stays at
    // the root.
    EXPECT_EQ(resolved("../x"), "../x");
    EXPECT_EQ(resolved("/"), "/");
    EXPECT_EQ(resolved("/.."), "/");
    EXPECT_EQ(resolved("."), ".");
    EXPECT_EQ(resolved((dir.path() / "songs/a.txt").c_str()), (dir.path() / "songs/a.txt").string());
}

TEST_F(ResolvePathTest, LinksLeadWhereTheyPoint) {
    ASSERT_EQ(mkdir("songs", 0755), 0);
    // Neither songs/mine.txt nor songs/abs.txt is ever created: a link whose target does not exist
    // still resolves to the target's name.
    ASSERT_EQ(symlink("songs/mine.txt", "ZIMBELA.TXT"), 0);
    // A relative target counts from the directory holding the link, so "mine.txt" inside songs
    // gives songs/mine.txt.
    ASSERT_EQ(symlink("mine.txt", "songs/link"), 0);
    ASSERT_EQ(symlink("songs/link", "chain"), 0);
    ASSERT_EQ(symlink((dir.path() / "songs/abs.txt").c_str(), "absolute"), 0);
    ASSERT_EQ(symlink("songs", "folder"), 0);
    ASSERT_EQ(symlink("../songs/mine.txt", "songs/up"), 0);
    EXPECT_EQ(resolved("ZIMBELA.TXT"), "songs/mine.txt");
    EXPECT_EQ(resolved("chain"), "songs/mine.txt");
    EXPECT_EQ(resolved("absolute"), (dir.path() / "songs/abs.txt").string());
    EXPECT_EQ(resolved("folder/x.txt"), "songs/x.txt");
    EXPECT_EQ(resolved("songs/up"), "songs/mine.txt");
    // ".." after a link to a directory is the parent of where it leads.
    ASSERT_EQ(mkdir("songs/deep", 0755), 0);
    ASSERT_EQ(symlink("songs/deep", "down"), 0);
    // down becomes songs/deep, then ".." leaves songs. Cancelling "down/.." as text first would
    // give a.txt instead.
    EXPECT_EQ(resolved("down/../a.txt"), "songs/a.txt");
}

TEST_F(ResolvePathTest, ALoopOfLinksIsRefused) {
    ASSERT_EQ(symlink("b", "a"), 0);
    ASSERT_EQ(symlink("a", "b"), 0);
    FileError error;
    EXPECT_EQ(resolved("a", &error), "(refused)");
    EXPECT_EQ(error.code, ELOOP);
}

// Links in a directory of the given mode and owner, owned by the given user:
// followed or not, as the kernel's rule has it, for the user running.
struct SharedCase {
    const char* name;
    mode_t directory_mode;
    uid_t directory_owner;
    uid_t link_owner;
    bool followed;
};

void PrintTo(const SharedCase& c, std::ostream* os) { *os << c.name; }

class ResolveSharedTest : public ResolvePathTest, public ::testing::WithParamInterface<SharedCase> {};

TEST_P(ResolveSharedTest, FollowsOnlyLinksTheRuleTrusts) {
    const SharedCase& c = GetParam();
    // lchown to another user needs root. It also makes uid 0 the running user, so link_owner 0 in
    // the cases means the user's own link.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make other users' links";
    ASSERT_EQ(mkdir("shared", 0755), 0);
    ASSERT_EQ(chown("shared", c.directory_owner, c.directory_owner), 0);
    // Set apart from mkdir, whose mode is cut down by the umask; 01777 could otherwise lose its
    // write bits for others.
    ASSERT_EQ(chmod("shared", c.directory_mode), 0);
    ASSERT_EQ(symlink("../secret", "shared/ZIMBELA.TXT"), 0);
    ASSERT_EQ(lchown("shared/ZIMBELA.TXT", c.link_owner, c.link_owner), 0);
    ASSERT_EQ(symlink("..", "shared/up"), 0);
    ASSERT_EQ(lchown("shared/up", c.link_owner, c.link_owner), 0);
    FileError error;
    if (c.followed) {
        EXPECT_EQ(resolved("shared/ZIMBELA.TXT"), "secret");
        EXPECT_EQ(resolved("shared/up/x.txt"), "x.txt");  // a link on the way, too
    } else {
        EXPECT_EQ(resolved("shared/ZIMBELA.TXT", &error), "(refused)");
        EXPECT_EQ(error.code, EACCES);
        EXPECT_STREQ(file_error_text(error), "a link in a shared directory that another user owns");
        EXPECT_EQ(resolved("shared/up/x.txt"), "(refused)");
    }
}

// Refusal takes all three conditions at once: a sticky directory, write permission for others, and
// a link owned by neither the running user nor the directory's owner. Each followed case breaks
// one of them; 01775, for example, lacks the write bit for others.
INSTANTIATE_TEST_SUITE_P(
    Shared, ResolveSharedTest,
    ::testing::Values(SharedCase{"AnotherUsersLinkInAStickyDirectoryForAll", 01777, 0, NOBODY, false},
                      SharedCase{"OwnLinkInAStickyDirectoryForAll", 01777, NOBODY, 0, true},
                      SharedCase{"DirectoryOwnersLinkInAStickyDirectoryForAll", 01777, NOBODY, NOBODY, true},
                      SharedCase{"AnotherUsersLinkInADirectoryForAllNotSticky", 0777, 0, NOBODY, true},
                      SharedCase{"AnotherUsersLinkInAStickyDirectoryNotForAll", 01775, 0, NOBODY, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
