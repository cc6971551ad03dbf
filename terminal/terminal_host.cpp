#include "terminal/terminal_host.h"
#include "terminal/terminal_host_class.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/clock.h"
#include "console/text_screen.h"
#include "sound/speaker.h"
#include "terminal/exit_line.h"
#include "terminal/message_language.h"

TerminalHost* running_host = nullptr;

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
        bool key = false;
        {
            std::lock_guard guard(lock_);
            service();
            present();
            key = queue_.has_key();
            // The rest of a key sequence may still come; until then its ESC
            // is no key yet.
            if (uint64_t deadline = input_.deadline_ns()) {
                uint64_t now = clock_now_ns();
                timeout_ms = deadline > now ? static_cast<int>((deadline - now + 999'999) / 1'000'000) : 0;
            }
        }
        if (key) {
            // The speaker gets its output ready again if it let it go.
            speaker_key();
            return;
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
    running_host = &host;
    hold_standard_error();
    // The audio library loads in the background while the title's first
    // pause runs; the title's notice line waits for it if need be.
    speaker_start();
    return &host;
}

void terminal_host_close() {
    if (!running_host) return;
    running_host->finish();
    speaker_close();
    give_back_standard_error();
    show_exit_line();
}
