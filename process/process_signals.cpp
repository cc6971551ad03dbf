#include "process/process_signals.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "files/temp_cleanup.h"

namespace {

// The signals the editor acts on, and every other one whose default action
// ends the process, so that it is the watcher that ends it, after the
// terminal is given back. The real-time signals join them at run time.
constexpr int editor_signals[] = {
    SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH,
    SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
// Signals that a fault raises on the faulting thread, where blocking them
// would not help. Sent by another process they are handed to the watcher
// (see on_crash).
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
// A crash signal from another process reaches the watcher as this, queued
// by our own process with the signal's number.
constexpr int FORWARD_SIGNAL = SIGTERM;
// What stops a play.
constexpr int play_signals[] = {SIGINT, SIGTERM, SIGHUP};
// What ends an import or an export, its temporary files removed first.
constexpr int file_write_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

SignalActions actions;
volatile sig_atomic_t stopped_by = 0;

sigset_t editor_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : editor_signals) sigaddset(&set, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
    return set;
}

// A handler that never runs (the signals stay blocked) but keeps the
// disposition from being the default, so curses installs none of its own.
void never_called(int) {}

void set_disposition(int sig, void (*handler)(int), int flags = 0) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

void unblock(int sig) {
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
}

// Raises sig on this thread with its default action, which ends or stops
// the process; returns when the process continues.
void raise_default(int sig) {
    set_disposition(sig, SIG_DFL);
    unblock(sig);
    raise(sig);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_BLOCK, &one, nullptr);
    set_disposition(sig, never_called);
}

bool is_crash_signal(int sig) {
    for (int crash : crash_signals)
        if (sig == crash) return true;
    return false;
}

void watch() {
    sigset_t set = editor_set();
    for (;;) {
        siginfo_t info{};
        int sig = sigwaitinfo(&set, &info);
        if (sig < 0) continue;
        // Ends the process by the crash signal that another process sent.
        if (sig == FORWARD_SIGNAL && info.si_code == SI_QUEUE && info.si_pid == getpid() &&
            is_crash_signal(info.si_value.sival_int))
            sig = info.si_value.sival_int;
        switch (sig) {
            case SIGTSTP:
                actions.suspend();
                raise_default(SIGTSTP);
                actions.resume();
                break;
            case SIGCONT: actions.resume(); break;
            case SIGWINCH: actions.window_changed(); break;
            default:
                actions.leave();
                raise_default(sig);
                _exit(128 + sig);
        }
    }
}

void on_crash(int sig, siginfo_t* info, void*) {
    // Sent by another process (kill, sigqueue, tgkill: a code of 0 or below),
    // the signal is no fault of ours: the watcher keeps the edits and ends
    // the process by it. Our own abort() or a fault is a crash.
    if (info && info->si_code <= 0 && info->si_pid != getpid()) {
        sigval value{};
        value.sival_int = sig;
        if (sigqueue(getpid(), FORWARD_SIGNAL, value) == 0) return;
    }
    actions.crash();
    // The default action now, here: SA_NODEFER lets it act at once.
    set_disposition(sig, SIG_DFL);
    raise(sig);
    _exit(128 + sig);
}

void block_editor_signals() {
    sigset_t set = editor_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGCONT && sigismember(&set, sig) == 1) set_disposition(sig, never_called);
}

void on_play_signal(int sig) {
    stopped_by = sig;
    if (actions.stop) actions.stop();
}

void stop_play_on_signals() {
    // No SA_RESTART: a stop cuts the pause's sleep short.
    for (int sig : play_signals) set_disposition(sig, on_play_signal);
}

void on_file_write_signal(int sig) {
    remove_temp_files_now();
    // SA_RESETHAND has put the default back and SA_NODEFER lets it act now.
    raise(sig);
}

void remove_temp_files_on_signals() {
    for (int sig : file_write_signals) {
        // A signal that the caller ignores (nohup) stays ignored.
        struct sigaction before {};
        if (sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        set_disposition(sig, on_file_write_signal, SA_RESETHAND | SA_NODEFER);
    }
}

}  // namespace

void install_signals(ProgramSignals program, const SignalActions& wanted) {
    actions = wanted;
    set_disposition(SIGPIPE, SIG_IGN);
    set_disposition(SIGXFSZ, SIG_IGN);
    switch (program) {
        case ProgramSignals::Plain: break;
        case ProgramSignals::Editor: block_editor_signals(); break;
        case ProgramSignals::Play: stop_play_on_signals(); break;
        case ProgramSignals::FileWrites: remove_temp_files_on_signals(); break;
    }
}

void start_signal_watcher(const SignalActions& wanted) {
    actions = wanted;
    for (int sig : crash_signals) {
        struct sigaction action {};
        action.sa_sigaction = on_crash;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, nullptr);
    }
    std::thread(watch).detach();
}

int signal_that_stopped() { return stopped_by; }

void end_by_signal(int sig) {
    set_disposition(sig, SIG_DFL);
    unblock(sig);
    raise(sig);
    _exit(128 + sig);
}
