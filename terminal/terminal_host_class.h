// The terminal host's object, shared by its two files: terminal_host.cpp,
// the machine the core sees (keys, pauses, the screen), and
// terminal_host_signals.cpp, what the signal watcher asks of it (leave,
// stop, go on, a new window size) and the way out when the terminal goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "console/console_output.h"
#include "console/host.h"
#include "console/key_queue.h"
#include "sound/speaker.h"
#include "terminal/forced_exit.h"
#include "terminal/pause_wait.h"
#include "terminal/terminal_display.h"
#include "terminal/terminal_input.h"

// What the video BIOS probe answers: an IBM VGA in 80-column text mode 3
// (AH = 80 columns), or a PC-98, whose BIOS leaves AH at 0x0F.
constexpr uint16_t VIDEO_AX_DOSV = 0x5003;
constexpr uint16_t VIDEO_AX_PC98 = 0x0F00;

class TerminalHost : public Host {
public:
    explicit TerminalHost(bool pc98) : pc98_(pc98) {}

    bool start();
    void finish();
    const std::string& refusal() const { return display_.refusal(); }

    bool key_waiting() override;
    int read_byte() override;
    void wait_key() override;
    uint16_t sense_key() override;
    bool tone_available() override { return speaker_available(); }
    void tone_on(uint16_t hz) override;
    void tone_off() override;
    void pause(uint16_t ms) override;
    uint16_t video_mode() override { return pc98_ ? VIDEO_AX_PC98 : VIDEO_AX_DOSV; }
    int16_t language() override;
    void write_stdout(const char* bytes, std::size_t count) override { output_.write(bytes, count); }

    // From the signal watcher.
    void leave();
    void suspend();
    void resume();
    void window_changed();
    void crash() { display_.emergency_restore(); }

private:
    // Gives the terminal back and writes the core's line, in a thread of its
    // own, for a bounded time (terminal_host_signals.cpp).
    void restore_for_exit();
    void restore_and_tell();
    // The terminal has gone away: as SIGHUP, from the program's thread.
    static bool hung_up();
    [[noreturn]] void hang_up();

    // Takes what the watcher left (a resize, a repaint), and the keys the
    // terminal has ready. Called with the lock held.
    void service();
    // The keys, and the probe's answers, the terminal has ready.
    void read_input();
    // The screen to the terminal, once the probe's answer has come if the
    // frame needs it. Called with the lock held.
    void present();
    // Reads the terminal while hold() says an answer of the probe is worth
    // waiting for.
    template <class Hold>
    void await_probe(Hold hold);
    // One look at the terminal and the watcher's pipe, the input read only
    // when there is something, and the screen sent where it changed: the
    // player comes here between every two notes, so a run of short notes
    // costs little.
    void look();
    // Waits until a key may have come, the watcher wakes us, the terminal
    // takes more of our output or timeout_ms (-1: no limit) has passed.
    void wait_for_terminal(int timeout_ms);
    void wake_main();
    static void wake(void* host) { static_cast<TerminalHost*>(host)->wake_main(); }

    bool pc98_;
    int16_t language_ = -1;  // not asked yet
    // Held for every use of curses, by the program's thread and by the
    // signal watcher; never held while waiting.
    std::timed_mutex lock_;
    TerminalDisplay display_;
    KeyQueue queue_;
    TerminalInput input_;
    ConsoleOutput output_;
    int wake_[2] = {-1, -1};  // the watcher's wake-up pipe
    std::atomic<bool> resize_pending_{false};
    std::atomic<bool> repaint_pending_{false};
    PauseWait pause_wait_;
    // While a play runs ahead of its sound, what a step drew waits until
    // that step is heard (0: shown at once).
    uint64_t show_at_ns_ = 0;
    ForcedExit forced_exit_;
};

// The host once terminal_host_open has opened it.
extern TerminalHost* running_host;
