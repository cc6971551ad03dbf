// Standard error while the screen is ours, and the core's last line for the
// user (console_exit_message), written once, after the terminal is given
// back.
#pragma once

// Sends standard error to /dev/null while the screen is ours: the audio
// libraries' threads would print their complaints over it.
void hold_standard_error();
// Puts standard error back as the program found it.
void give_back_standard_error();
// Writes the core's line to standard error as the program found it, once;
// to standard output where the program started with standard error closed.
void show_exit_line();
// The same, now, if where it goes is no terminal (a file, a pipe):
// it need not wait for the screen to be given back.
void show_exit_line_if_not_on_the_terminal();
