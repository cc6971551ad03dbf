// The host of the real programs: the emulated machine in the user's
// terminal, with the speaker and the monotonic clock.
#pragma once

// Runs the whole program (zimbela_main) in the terminal as a DOS/V machine
// or, with pc98, as a PC-98; returns the process's exit status.
int run_terminal_program(bool pc98);
