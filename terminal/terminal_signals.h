// The signals of the terminal programs. The asynchronous ones (interrupt,
// termination, hang-up, quit, suspend, continue, window change) are blocked
// in every thread and taken one at a time by a watcher thread, so the
// program's own thread is never interrupted. Crash signals run an
// async-signal-safe restore on the thread that faulted, then end the
// process as the signal would have.
#pragma once

struct SignalActions {
    // Interrupt, termination, hang-up, quit: stop the tone and restore the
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

// First thing in main, before any thread exists: every thread created later
// inherits the blocked set.
void block_async_signals();
// Starts the watcher thread and installs the crash handlers.
void start_signal_watcher(const SignalActions& actions);
