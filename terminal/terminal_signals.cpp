#include "terminal/terminal_signals.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <initializer_list>
#include <thread>

namespace {

// The signals the program acts on, and every other one whose default action
// ends the process, so that it is the watcher that ends it, after the
// terminal is given back. The real-time signals join them at run time.
constexpr int async_signals[] = {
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
// would not help; sent from outside they take the same way.
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};

SignalActions actions;

sigset_t async_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : async_signals) sigaddset(&set, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
    return set;
}

// A handler that never runs (the signals stay blocked) but keeps the
// disposition from being the default, so curses installs none of its own.
void never_called(int) {}

void set_disposition(int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

// Raises sig on this thread with its default action, which ends or stops
// the process; returns when the process continues.
void raise_default(int sig) {
    set_disposition(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(sig);
    pthread_sigmask(SIG_BLOCK, &one, nullptr);
    set_disposition(sig, never_called);
}

void watch() {
    sigset_t set = async_set();
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) continue;
        switch (sig) {
            case SIGTSTP:
                actions.suspend();
                raise_default(SIGTSTP);
                actions.resume();
                break;
            case SIGCONT:
                actions.resume();
                break;
            case SIGWINCH:
                actions.window_changed();
                break;
            default:
                actions.leave();
                raise_default(sig);
                _exit(128 + sig);
        }
    }
}

void on_crash(int sig) {
    actions.crash();
    // SA_RESETHAND has put the default back and SA_NODEFER lets it act now.
    raise(sig);
    _exit(128 + sig);
}

}  // namespace

void ignore_write_signals() {
    set_disposition(SIGPIPE, SIG_IGN);
    set_disposition(SIGXFSZ, SIG_IGN);
}

void block_async_signals() {
    ignore_write_signals();
    sigset_t set = async_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGCONT && sigismember(&set, sig) == 1) set_disposition(sig, never_called);
}

void start_signal_watcher(const SignalActions& wanted) {
    actions = wanted;
    for (int sig : crash_signals) {
        struct sigaction action {};
        action.sa_handler = on_crash;
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, nullptr);
    }
    std::thread(watch).detach();
}
