// A save under a file-size limit (ulimit -f) in the real programs: their
// signal set-up lets the write fail with EFBIG, so the save says it failed
// and keeps the old file, instead of SIGXFSZ ending the process.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "console/console.h"
#include "screen/machine_profile.h"
#include "song/load_save.h"
#include "song/song_file.h"
#include "song/song_store.h"
#include "process/process_signals.h"
#include "tests/scripted_host.h"
#include "tests/scratch_directory.h"
#include "tests/screen_text.h"
#include "tests/song_setup.h"

namespace {

// "   保存出来ませんでした。  " in Shift-JIS.
const std::string failed_message =
    "   \x95\xdb\x91\xb6\x8f\x6f\x97\x88\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81\x42  ";

class MessageHost : public ScriptedHost {
public:
    std::string row12;  // row 12 during the save's pause of a second
    void pause(uint16_t ms) override {
        if (ms == 1000) row12 = screen_text(12, 27, 53);
        ScriptedHost::pause(ms);
    }
};

// In a child process of its own: the signal set-up of the programs, a
// full song, a limit far below its size, then the save. True when the save
// said it failed and left the old file alone, with nothing else beside it.
bool save_fails_cleanly(const std::string& old_file, const ScratchDirectory& dir) {
    install_signals(ProgramSignals::Editor);
    MessageHost host;
    reset_machine_profile();
    reset_song_store();
    put_notes(std::vector<Note>(MAX_NOTES, Note{120, 32767}));
    renumber_song();
    struct rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 4096;  // the song needs some 70 000 bytes
    setrlimit(RLIMIT_FSIZE, &limit);
    save_song();
    return host.row12 == failed_message && read_file(SONG_FILE_NAME) == old_file &&
           dir.names() == std::set<std::string>{SONG_FILE_NAME};
}

TEST(WriteLimitDeathTest, SaveOverTheFileSizeLimitFailsAndSaysSo) {
    ScratchDirectory dir;
    const std::string old_file = " 60 480\n";
    write_file(SONG_FILE_NAME, old_file);
    EXPECT_EXIT(std::exit(save_fails_cleanly(old_file, dir) ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace
