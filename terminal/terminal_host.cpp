#include "terminal/terminal_host.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <mutex>

#include "console/clock.h"
#include "console/console_output.h"
#include "console/host.h"
#include "console/key_queue.h"
#include "sound/speaker.h"
#include "terminal/terminal_display.h"
#include "terminal/terminal_input.h"
#include "terminal/terminal_signals.h"
#include "console/text_screen.h"

namespace {

// What the video BIOS probe answers: an IBM VGA in 80-column text mode 3
// (AH = 80 columns), or a PC-98, whose BIOS leaves AH at 0x0F.
constexpr uint16_t VIDEO_AX_DOSV = 0x5003;
constexpr uint16_t VIDEO_AX_PC98 = 0x0F00;

class TerminalHost : public Host {
public:
    explicit TerminalHost(bool pc98) : pc98_(pc98) {}

    bool start();
    void finish();

    bool key_waiting() override;
    int read_byte() override;
    void wait_key() override;
    uint16_t sense_key() override;
    bool tone_available() override { return speaker_available(); }
    void tone_on(uint16_t hz) override;
    void tone_off() override;
    void pause(uint16_t ms) override;
    uint16_t video_mode() override { return pc98_ ? VIDEO_AX_PC98 : VIDEO_AX_DOSV; }
    void write_stdout(const char* bytes, std::size_t count) override { output_.write(bytes, count); }

    // From the signal watcher.
    void leave();
    void suspend();
    void resume();
    void window_changed();
    void crash() { display_.emergency_restore(); }

private:
    // Takes what the watcher left (a resize, a repaint), and the keys the
    // terminal has ready. Called with the lock held.
    void service();
    void wake_main();

    bool pc98_;
    // Held for every use of curses and the speaker, by the program's thread
    // and by the signal watcher; never held while waiting.
    std::timed_mutex lock_;
    TerminalDisplay display_;
    KeyQueue queue_;
    ConsoleOutput output_;
    int wake_[2] = {-1, -1};  // the watcher's wake-up pipe
    std::atomic<bool> resize_pending_{false};
    std::atomic<bool> repaint_pending_{false};
};

TerminalHost* running = nullptr;

bool TerminalHost::start() {
    if (pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    std::lock_guard guard(lock_);
    return display_.open(pc98_);
}

void TerminalHost::finish() {
    std::lock_guard guard(lock_);
    speaker_tone_off();
    display_.close();
}

void TerminalHost::wake_main() {
    char byte = 1;
    ssize_t ignored = write(wake_[1], &byte, 1);
    (void)ignored;
}

void TerminalHost::service() {
    char drain[64];
    while (read(wake_[0], drain, sizeof drain) > 0) {
    }
    if (resize_pending_.exchange(false)) display_.resized();
    if (repaint_pending_.exchange(false)) display_.invalidate();
    InputResult input = drain_terminal_keys(display_, queue_, pc98_);
    if (input.repaint) display_.invalidate();
}

bool TerminalHost::key_waiting() {
    // The player asks between notes: one poll of the terminal, and the
    // screen sent only when it changed.
    std::lock_guard guard(lock_);
    service();
    display_.present(text_screen);
    return queue_.has_key();
}

void TerminalHost::wait_key() {
    for (;;) {
        {
            std::lock_guard guard(lock_);
            service();
            display_.present(text_screen);
            if (queue_.has_key()) return;
            speaker_idle();
        }
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        poll(fds, 2, -1);
        // A terminal that has gone away leaves nothing to wait for: end as
        // on a hang-up, through the watcher.
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            kill(getpid(), SIGHUP);
            for (;;) ::pause();
        }
    }
}

int TerminalHost::read_byte() {
    if (!key_waiting()) wait_key();
    return queue_.next_byte();
}

uint16_t TerminalHost::sense_key() {
    std::lock_guard guard(lock_);
    service();
    return queue_.head_word();
}

void TerminalHost::tone_on(uint16_t hz) {
    std::lock_guard guard(lock_);
    speaker_tone_on(hz);
}

void TerminalHost::tone_off() {
    std::lock_guard guard(lock_);
    speaker_tone_off();
}

void TerminalHost::pause(uint16_t ms) {
    {
        std::lock_guard guard(lock_);
        service();
        display_.present(text_screen);
    }
    clock_pause_ms(ms);
}

void TerminalHost::leave() {
    // The program's thread holds the lock only for short curses calls; if it
    // is stuck (a terminal that takes no output), restore without it.
    bool locked = lock_.try_lock_for(std::chrono::milliseconds(500));
    speaker_silence_now();
    if (locked) {
        speaker_tone_off();
        display_.close();
    } else {
        display_.emergency_restore();
    }
}

void TerminalHost::suspend() {
    // Under the lock: the program's thread may be closing the idle device.
    std::lock_guard guard(lock_);
    speaker_silence_now();
    speaker_tone_off();
    display_.suspend();
}

void TerminalHost::resume() {
    {
        std::lock_guard guard(lock_);
        display_.resume();
    }
    // The window may have changed while we were stopped.
    resize_pending_ = true;
    wake_main();
}

void TerminalHost::window_changed() {
    resize_pending_ = true;
    wake_main();
}

}  // namespace

namespace {
int saved_stderr = -1;
}

Host* terminal_host_open(bool pc98) {
    std::setlocale(LC_ALL, "");
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fputs("zimbela: needs a terminal\n", stderr);
        return nullptr;
    }
    block_async_signals();

    static TerminalHost host(pc98);
    if (!host.start()) {
        std::fputs("zimbela: cannot use this terminal\n", stderr);
        return nullptr;
    }
    running = &host;
    start_signal_watcher({
        [] { running->leave(); },
        [] { running->suspend(); },
        [] { running->resume(); },
        [] { running->window_changed(); },
        [] { running->crash(); },
    });

    // While the screen is ours, nothing may write over it: the audio
    // libraries' threads would print their complaints to standard error.
    saved_stderr = dup(STDERR_FILENO);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_stderr >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
    // The audio library loads in the background while the title's first
    // pause runs; the title's notice line waits for it if need be.
    speaker_start();
    return &host;
}

void terminal_host_close() {
    if (!running) return;
    running->finish();
    speaker_close();
    if (saved_stderr >= 0) {
        dup2(saved_stderr, STDERR_FILENO);
        close(saved_stderr);
        saved_stderr = -1;
    }
}
