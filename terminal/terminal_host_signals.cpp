#include "terminal/terminal_host_class.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <mutex>

#include "sound/speaker.h"
#include "terminal/bounded_run.h"
#include "terminal/exit_line.h"
#include "terminal/terminal_host.h"

namespace {

// The terminal is restored, and the line written, within this time after
// the edits are kept: a terminal that takes no output does not keep the
// process from ending.
constexpr auto RESTORE_WAIT = std::chrono::milliseconds(1000);
constexpr auto RESTORE_LOCK_WAIT = std::chrono::milliseconds(500);

}  // namespace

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
    run_bounded([](void* host) { static_cast<TerminalHost*>(host)->restore_and_tell(); },
                [](void* host) {
                    // The restore that needs no memory.
                    static_cast<TerminalHost*>(host)->display_.emergency_restore();
                    show_exit_line();
                },
                this, RESTORE_WAIT);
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

void terminal_host_leave() { running_host->leave(); }
void terminal_host_suspend() { running_host->suspend(); }
void terminal_host_resume() { running_host->resume(); }
void terminal_host_window_changed() { running_host->window_changed(); }
void terminal_host_crash() { running_host->crash(); }
