#include "terminal/terminal_host.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <system_error>
#include <thread>

#include "console/clock.h"
#include "console/console_output.h"
#include "console/host.h"
#include "console/key_queue.h"
#include "console/text_screen.h"
#include "sound/speaker.h"
#include "terminal/exit_line.h"
#include "terminal/forced_exit.h"
#include "terminal/message_language.h"
#include "terminal/pause_wait.h"
#include "terminal/terminal_display.h"
#include "terminal/terminal_input.h"

namespace {

// What the video BIOS probe answers: an IBM VGA in 80-column text mode 3
// (AH = 80 columns), or a PC-98, whose BIOS leaves AH at 0x0F.
constexpr uint16_t VIDEO_AX_DOSV = 0x5003;
constexpr uint16_t VIDEO_AX_PC98 = 0x0F00;

// The terminal is restored, and the line written, within this time after
// the edits are kept: a terminal that takes no output does not keep the
// process from ending.
constexpr auto RESTORE_WAIT = std::chrono::seconds(1);
constexpr auto RESTORE_LOCK_WAIT = std::chrono::milliseconds(500);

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
    // own, for at most RESTORE_WAIT.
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

TerminalHost* running = nullptr;

bool TerminalHost::start() {
    if (pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) {
        display_.refuse(std::string("cannot start: ") + std::strerror(errno));
        return false;
    }
    std::lock_guard guard(lock_);
    if (!display_.open(pc98_)) return false;
    input_.load();
    input_.set_encoding(display_.input_encoding());
    input_.expect_cursor_report(display_.probe_waiting());
    return true;
}

void TerminalHost::finish() {
    forced_exit_.finished();
    speaker_tone_off();
    std::lock_guard guard(lock_);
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
    read_input();
}

void TerminalHost::read_input() {
    // The answer is taken as one only while it may come: ESC [ 1 ; 2 R is
    // also Shift+F3.
    input_.expect_cursor_report(display_.probe_waiting());
    InputResult input = input_.drain(queue_, pc98_);
    if (input.repaint) display_.invalidate();
    int row = 0, column = 0;
    while (input_.take_cursor_report(row, column)) display_.probe_answer(row, column);
    input_.set_encoding(display_.input_encoding());
    input_.expect_cursor_report(display_.probe_waiting());
}

void TerminalHost::present() {
    if (show_at_ns_ != 0 && clock_now_ns() < show_at_ns_) return;
    // A frame that needs the probe's answer waits a little for it; an answer
    // that is there already is taken however late this frame is.
    if (display_.probe_waiting()) read_input();
    await_probe([this] { return display_.probe_hold_ms(text_screen); });
    display_.present(text_screen);
}

template <class Hold>
void TerminalHost::await_probe(Hold hold) {
    for (int ms; (ms = hold()) > 0;) {
        pollfd terminal{STDIN_FILENO, POLLIN, 0};
        if (poll(&terminal, 1, ms) < 0 && errno != EINTR) break;
        if (terminal.revents & (POLLHUP | POLLERR | POLLNVAL)) break;
        read_input();
    }
}

int16_t TerminalHost::language() {
    std::lock_guard guard(lock_);
    if (language_ < 0) {
        // Whether Japanese shows is the terminal's answer to the probe's
        // first question, which the title's first frame would wait for too.
        read_input();
        await_probe([this] { return display_.encoding_hold_ms(); });
        language_ = screen_language(locale_variables(), display_.shows_japanese());
    }
    return language_;
}

struct RestoreDone {
    std::mutex lock;
    std::condition_variable signal;
    bool done = false;
};

void TerminalHost::restore_and_tell() {
    // The program's thread holds the lock only for short curses calls; if
    // it is stuck, restore without it.
    if (lock_.try_lock_for(RESTORE_LOCK_WAIT)) {
        display_.close();
    } else {
        display_.emergency_restore();
    }
    show_exit_line();
}

void TerminalHost::restore_for_exit() {
    // Standard error that is no terminal (a file, a pipe) takes the line
    // now, whatever the terminal does; on the terminal it follows the screen.
    show_exit_line_if_not_on_the_terminal();
    // Never freed: the thread may outlive the wait, and the process ends.
    RestoreDone* restore = new (std::nothrow) RestoreDone;
    std::thread restorer;
    try {
        if (restore)
            restorer = std::thread([this, restore] {
                restore_and_tell();
                std::lock_guard guard(restore->lock);
                restore->done = true;
                restore->signal.notify_all();
            });
    } catch (const std::system_error&) {
    }
    if (!restorer.joinable()) {
        // No memory for a thread: the restore that needs none, here.
        display_.emergency_restore();
        show_exit_line();
        return;
    }
    restorer.detach();
    std::unique_lock wait(restore->lock);
    restore->signal.wait_for(wait, RESTORE_WAIT, [restore] { return restore->done; });
}

bool TerminalHost::hung_up() {
    pollfd terminal = {STDIN_FILENO, 0, 0};
    return poll(&terminal, 1, 0) > 0 && (terminal.revents & (POLLHUP | POLLERR | POLLNVAL));
}

void TerminalHost::hang_up() {
    forced_exit_.run_now();
    kill(getpid(), SIGHUP);
    ForcedExit::stay();
}

void TerminalHost::look() {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    bool ready = poll(fds, 2, 0) > 0;
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) hang_up();
    {
        std::lock_guard guard(lock_);
        if (ready || input_.key_arriving()) service();
        present();
    }
    forced_exit_.run_if_asked();
}

bool TerminalHost::key_waiting() {
    // The player asks between notes. An ESC whose sequence may still come
    // is a key too: which one is known by the time it is read.
    look();
    std::lock_guard guard(lock_);
    return queue_.has_key() || input_.key_arriving();
}

void TerminalHost::wait_key() {
    for (;;) {
        int timeout_ms = -1;
        {
            std::lock_guard guard(lock_);
            service();
            present();
            if (queue_.has_key()) return;
            // The rest of a key sequence may still come; until then its ESC
            // is no key yet.
            if (uint64_t deadline = input_.deadline_ns()) {
                uint64_t now = clock_now_ns();
                timeout_ms = deadline > now ? static_cast<int>((deadline - now + 999'999) / 1'000'000) : 0;
            }
        }
        // The speaker pauses its output once the last silence is heard, and
        // says when to look again until then.
        if (uint64_t idle_ns = speaker_idle()) {
            int idle_ms = static_cast<int>((idle_ns + 999'999) / 1'000'000);
            if (timeout_ms < 0 || idle_ms < timeout_ms) timeout_ms = idle_ms;
        }
        forced_exit_.run_if_asked();
        wait_for_terminal(timeout_ms);
    }
}

void TerminalHost::wait_for_terminal(int timeout_ms) {
    pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0}, {wake_[0], POLLIN, 0}, {-1, POLLOUT, 0}};
    {
        std::lock_guard guard(lock_);
        if (display_.output_waiting()) fds[2].fd = display_.output_fd();
    }
    poll(fds, 3, timeout_ms);
    // A terminal that has gone away leaves nothing to wait for.
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) hang_up();
}

int TerminalHost::read_byte() {
    {
        std::lock_guard guard(lock_);
        service();
        if (queue_.has_key()) return queue_.next_byte();
    }
    wait_key();
    std::lock_guard guard(lock_);
    return queue_.next_byte();
}

uint16_t TerminalHost::sense_key() {
    std::lock_guard guard(lock_);
    service();
    return queue_.head_word();
}

// The speaker has a lock of its own; the first tone of a play may wait for
// the output, and the watcher must not wait for that.
void TerminalHost::tone_on(uint16_t hz) { speaker_tone_on(hz); }

void TerminalHost::tone_off() { speaker_tone_off(); }

void TerminalHost::pause(uint16_t ms) {
    const uint64_t deadline = clock_pause_deadline_ns(ms);
    // The step began at the pause's start: the screen it drew shows when
    // its tone is heard, not as soon as the player gets there.
    const uint64_t heard_ns = speaker_heard_at_ns(deadline - uint64_t{ms} * 1'000'000);
    {
        std::lock_guard guard(lock_);
        show_at_ns_ = heard_ns;
    }
    look();
    for (;;) {
        int output = -1;  // the terminal's room for what it has not taken
        uint64_t show_at = 0;
        {
            std::lock_guard guard(lock_);
            if (display_.output_waiting()) output = display_.output_fd();
            if (show_at_ns_ > clock_now_ns()) show_at = show_at_ns_;
        }
        if (pause_wait_.sleep_until(deadline, wake_[0], output, show_at)) break;
        if (hung_up()) hang_up();
        {
            // The watcher left a resize, a repaint or a request to end.
            std::lock_guard guard(lock_);
            service();
            present();
        }
        forced_exit_.run_if_asked();
    }
    clock_pause_ended();
}

void TerminalHost::leave() {
    // Safe from this thread whatever the program's thread does: the tone
    // stream lives as long as the process.
    speaker_silence_now();
    // The edits first, then the terminal: a terminal that takes nothing
    // costs no song.
    forced_exit_.ask(wake, this);
    speaker_tone_off();
    restore_for_exit();
}

void TerminalHost::suspend() {
    speaker_silence_now();
    speaker_tone_off();
    std::lock_guard guard(lock_);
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

Host* terminal_host_open(bool pc98) {
    std::setlocale(LC_ALL, "");
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fputs("zimbela: needs a terminal\n", stderr);
        return nullptr;
    }
    static TerminalHost host(pc98);
    if (!host.start()) {
        std::fprintf(stderr, "zimbela: %s\n", host.refusal().c_str());
        return nullptr;
    }
    running = &host;
    hold_standard_error();
    // The audio library loads in the background while the title's first
    // pause runs; the title's notice line waits for it if need be.
    speaker_start();
    return &host;
}

void terminal_host_close() {
    if (!running) return;
    running->finish();
    speaker_close();
    give_back_standard_error();
    show_exit_line();
}

void terminal_host_leave() { running->leave(); }
void terminal_host_suspend() { running->suspend(); }
void terminal_host_resume() { running->resume(); }
void terminal_host_window_changed() { running->window_changed(); }
void terminal_host_crash() { running->crash(); }
