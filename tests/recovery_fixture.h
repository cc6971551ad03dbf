// What the recovery file tests share: a host that acts at waits and keeps
// the screens, and the fixture that runs the program on a song file in a
// scratch directory.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/zimbela_main.h"
#include "console/console.h"
#include "console/host.h"
#include "console/text_screen.h"
#include "screen/machine_profile.h"
#include "song/song_names.h"
#include "song/song_store.h"
#include "tests/scripted_host.h"
#include "tests/scratch_directory.h"
#include "tests/screen_text.h"

namespace recovery_tests {

const std::string song_file = " 60 480 62 480\n";

// A test host that can act when the program waits for a key (the number of
// the wait, from 1) and keeps the screen of every wait.
class RecoveryHost : public ScriptedHost {
public:
    std::function<void(int)> on_wait;
    std::vector<TextScreen> screens;
    std::vector<std::string> row12_at_pauses;  // the message area of every pause of a second
    int waits = 0;
    void pause(uint16_t ms) override {
        if (ms == 1000) row12_at_pauses.push_back(screen_text(text_screen, 12, 27, 53));
        ScriptedHost::pause(ms);
    }
    void wait_key() override {
        if (!key_waiting()) {
            screens.push_back(text_screen);
            if (on_wait) on_wait(++waits);
        }
        ScriptedHost::wait_key();
    }
};

class RecoveryTest : public ::testing::Test {
protected:
    ScratchDirectory dir;
    RecoveryHost host;

    void SetUp() override {
        reset_machine_profile();
        reset_song_store();
        set_song_file(SONG_FILE_NAME, nullptr);
    }

    // Runs the program on the song file with the keys after the title key.
    void run(const std::string& keys, const char* file = song_file.c_str()) {
        if (file) write_file(SONG_FILE_NAME, file);
        host.key(' ');
        host.keys(keys);
        zimbela_main();
    }

    bool recovery_written() { return dir.names().count(RECOVERY_FILE_NAME) == 1; }

    std::string message() {
        const char* line = console_exit_message();
        return line ? line : "";
    }

    std::string where() { return dir.path().string() + "/" + RECOVERY_FILE_NAME; }
};


}  // namespace recovery_tests
