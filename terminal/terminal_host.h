// The host of the real programs: the emulated machine in the user's
// terminal, with the speaker and the monotonic clock.
#pragma once

#include "console/host.h"

// Takes over the terminal (alternate screen, keys) as a DOS/V machine or,
// with pc98, as a PC-98, and opens the speaker. nullptr when there is no
// usable terminal; the reason is on standard error then. The process's
// signals are set up before (the editor's blocked set), and its watcher
// calls the actions below once the host is open.
Host* terminal_host_open(bool pc98);

// Silences the speaker and gives the terminal back as it was.
void terminal_host_close();

// What the host does on the signals, from the signal watcher's thread.
// A signal that ends the process: the tone stopped, the core's exit
// procedure run by the program's thread (unsaved edits kept), the terminal
// given back and the core's last line written.
void terminal_host_leave();
// Ctrl-Z: the terminal given back; and taken again when the process goes on.
void terminal_host_suspend();
void terminal_host_resume();
void terminal_host_window_changed();
// A crash, in the signal handler: async-signal-safe restore only.
void terminal_host_crash();
