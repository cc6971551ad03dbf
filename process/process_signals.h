// How the process meets signals: one set-up per program, chosen by main()
// and the command line, and nothing about signals anywhere else.
//
// Every program ignores a broken pipe and the file-size limit: the write
// fails (EPIPE, EFBIG) and takes its failure path, a save or an export that
// says it failed.
//
// The editor: the asynchronous signals (interrupt, termination, hang-up,
// quit, suspend, continue, window change, and every other signal whose
// default action ends the process: user, timer, CPU limit, real-time...) are
// blocked in every thread and taken one at a time by a watcher thread, so the
// program's own thread is never interrupted by them. Crash signals that a
// fault raises run an async-signal-safe restore on the thread that faulted,
// then end the process as the signal would have; the same signals sent by
// another process (kill -ABRT, kill -SEGV) are no crash and go the watcher's
// way, as a termination does.
//
// --play: interrupt, termination and hang-up stop the play at once; the
// program then ends by that signal (end_by_signal).
//
// --export, --import: interrupt, termination, hang-up and quit remove the
// temporary files in use, then end the process as the signal would have.
#pragma once

enum class ProgramSignals {
    Plain,       // --help, --version, a usage error: only the write signals
    Editor,      // the watcher thread (start_signal_watcher)
    Play,        // stop the play
    FileWrites,  // remove the temporary files on the way out
};

struct SignalActions {
    // The editor. A signal that ends the process: stop the tone, keep the
    // edits and restore the terminal; the watcher then ends the process by
    // that signal.
    void (*leave)() = nullptr;
    // Suspend (Ctrl-Z): give the terminal back. The process stops; when it
    // continues, resume runs.
    void (*suspend)() = nullptr;
    void (*resume)() = nullptr;
    void (*window_changed)() = nullptr;
    // A crash: async-signal-safe restore only.
    void (*crash)() = nullptr;
    // --play: called from the signal handler, so async-signal-safe.
    void (*stop)() = nullptr;
};

// Sets the process up for `program`, before it starts any thread (every
// thread created later inherits the blocked set of the editor). For the
// editor, before the terminal is set up, so that curses installs no
// handlers of its own; the watcher starts later, with the actions.
void install_signals(ProgramSignals program, const SignalActions& actions = {});

// The editor's watcher thread, with the actions of the host that is now open.
void start_signal_watcher(const SignalActions& actions);

// The signal that stopped a play, or 0.
int signal_that_stopped();

// Ends the process now by `signal`'s default action (a play stopped by it,
// a closed pipe): as the shell expects of a program that a signal ended.
[[noreturn]] void end_by_signal(int signal);
