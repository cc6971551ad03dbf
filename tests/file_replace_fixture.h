// What the tests of the safe replace through the song's save share: a
// directory on another file system, and the fixture of a save that fails.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/song_file_fixture.h"

namespace song_file_tests {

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

}  // namespace song_file_tests
