// The signals of the terminal programs. The asynchronous ones (interrupt,
// termination, hang-up, quit, suspend, continue, window change, and every
// other signal whose default action ends the process: user, timer, CPU
// limit, real-time...) are blocked in every thread and taken one at a time by
// a watcher thread, so the program's own thread is never interrupted by
// them. Crash signals that a fault raises run an async-signal-safe restore
// on the thread that faulted, then end the process as the signal would have;
// the same signals sent by another process (kill -ABRT, kill -SEGV) are no
// crash and go the watcher's way, as a termination does. A broken pipe and
// the file-size limit are ignored: the write fails (EPIPE, EFBIG) and takes
// its failure path, a save that says it failed.
#pragma once

#include <pthread.h>

struct SignalActions {
    // A signal that ends the process: stop the tone and restore the
    // terminal. The watcher then ends the process by that signal.
    void (*leave)();
    // Suspend (Ctrl-Z): give the terminal back. The process stops; when it
    // continues, resume runs.
    void (*suspend)();
    void (*resume)();
    void (*window_changed)();
    // A crash: async-signal-safe restore only.
    void (*crash)();
};

// When the terminal host takes the terminal, before it starts any thread:
// every thread created later inherits the blocked set. Also ignores the
// write signals, as ignore_write_signals does.
void block_async_signals();
// Ignores SIGPIPE and SIGXFSZ.
void ignore_write_signals();
// Starts the watcher thread and installs the crash handlers.
void start_signal_watcher(const SignalActions& actions);

// Interrupts what `thread` is blocked in (a write to a terminal that takes
// nothing): the call returns EINTR, or what it did so far. A signal whose
// handler does nothing, installed by block_async_signals.
void interrupt_thread(pthread_t thread);
