// What the song file tests share: a song store set from a table of notes,
// a test host that keeps the screen of every pause, the fixture that runs
// each test in a scratch directory, and the cases of other users and other
// file systems.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/text_screen.h"
#include "screen/machine_profile.h"
#include "song/load_save.h"
#include "song/song_file.h"
#include "song/song_store.h"
#include "tests/scripted_host.h"
#include "tests/scratch_directory.h"
#include "tests/screen_text.h"
#include "tests/song_setup.h"

namespace song_file_tests {

using Notes = std::vector<std::pair<int16_t, int16_t>>;

inline void set_song(const Notes& notes) {
    std::vector<Note> song;
    for (const auto& [pitch, length] : notes) song.push_back({pitch, length});
    put_notes(song);
}

inline Notes song() {
    Notes notes;
    for (int i = 0; i < note_count; ++i) notes.emplace_back(note_table[i].pitch, note_table[i].length);
    return notes;
}

inline bool screen_blank(const TextScreen& screen) {
    for (const auto& row : screen.cells)
        for (const auto& cell : row)
            if (cell.byte != ' ') return false;
    return true;
}

// The worked example: three measures at 1920 ms, a repeat mark ending the
// second line.
const Notes worked_example = {{60, 480}, {62, 480}, {64, 1440}, {65, 480}, {67, 960}, {-2, 5}, {0, 480}, {72, 1920}};
const std::string worked_example_file = "  60 480 62 480 64 1440\n  65 480 67 960 -2 5\n  0 480 72 1920\n";

// "  ZIMBELA.TXT  に保存しました。 " and "   保存出来ませんでした。  " in Shift-JIS.
const std::string saved_message =
    "  ZIMBELA.TXT  \x82\xc9\x95\xdb\x91\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42 ";
const std::string failed_message =
    "   \x95\xdb\x91\xb6\x8f\x6f\x97\x88\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81\x42  ";

// A test host that keeps the screen as it was at every pause, and can act
// when the program waits for a key.
class RecordingHost : public ScriptedHost {
public:
    struct Pause {
        uint16_t ms;
        TextScreen screen;
    };
    std::vector<Pause> pauses;
    std::function<void(int)> on_wait;  // called with the number of the wait, from 1
    int waits = 0;

    void pause(uint16_t ms) override {
        pauses.push_back({ms, text_screen});
        ScriptedHost::pause(ms);
    }
    void wait_key() override {
        if (!key_waiting() && on_wait) on_wait(++waits);
        ScriptedHost::wait_key();
    }
};

class SongFileTest : public ::testing::Test {
protected:
    ScratchDirectory dir;
    RecordingHost host;

    void SetUp() override {
        reset_machine_profile();
        reset_song_store();
        set_song_file(SONG_FILE_NAME, nullptr);
        con_set_attr(attr_table[ATTR_NORMAL]);
    }

    // Renumbers and saves a song at a measure length; returns the file.
    std::string saved(const Notes& notes, int16_t length = 1920) {
        measure_length = length;
        set_song(notes);
        renumber_song();
        save_song();
        return read_file(SONG_FILE_NAME);
    }

    // The message that the save showed during its one-second pause.
    std::string message_shown(int from, int to) {
        for (const auto& p : host.pauses)
            if (p.ms == 1000) return screen_text(p.screen, 12, from, to);
        return "(no pause of 1000 ms)";
    }
};

// The largest file: 6000 entries, every number at its widest.
inline Notes widest_song() {
    Notes notes;
    for (int i = 0; i < MAX_NOTES / 2; ++i) {
        notes.emplace_back(120, 32767);
        notes.emplace_back(-32768, 1);
    }
    return notes;
}

const std::string old_file = "  60 480 62 480\n  64 1920\n";
const Notes new_song = {{72, 240}, {71, 240}, {0, 480}};

// Bytes this process has read and written so far, as the kernel counts them;
// nullopt where it does not say.
struct IoCounts {
    uint64_t read = 0, written = 0;
};

inline std::optional<IoCounts> io_counts() {
    std::string text = read_file("/proc/self/io");
    auto value = [&](const std::string& key) -> std::optional<uint64_t> {
        std::size_t at = text.find(key + ": ");
        if (at == std::string::npos) return std::nullopt;
        return std::stoull(text.substr(at + key.size() + 2));
    };
    auto read = value("rchar");
    auto written = value("wchar");
    if (!read || !written) return std::nullopt;
    return IoCounts{*read, *written};
}

// Runs the rest of a test as the user nobody when the tests run as root, so
// that permission bits count; the directory is opened to everyone for that.
class AsNobody {
public:
    explicit AsNobody(const ScratchDirectory& dir) : active_(geteuid() == 0) {
        if (!active_) return;
        chmod(dir.path().c_str(), 0777);
        if (seteuid(NOBODY) != 0) std::abort();
    }
    ~AsNobody() { end(); }
    void end() {
        if (active_ && seteuid(0) != 0) std::abort();
        active_ = false;
    }
    AsNobody(const AsNobody&) = delete;
    AsNobody& operator=(const AsNobody&) = delete;

    static constexpr uid_t NOBODY = 65534;

private:
    bool active_;
};

inline void make_fifo(const char* name) { ASSERT_EQ(mkfifo(name, 0644), 0); }

inline void make_socket(const char* name) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", name);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
}

inline void make_link(const char* target, const char* name) { ASSERT_EQ(symlink(target, name), 0); }

}  // namespace song_file_tests
