// Entry point of the real programs: zimbela (DOS/V) and, built with
// ZIMBELA_PC98, zimbela98.
#include "console/terminal_host.h"

#ifndef ZIMBELA_PC98
#define ZIMBELA_PC98 0
#endif

int main() { return run_terminal_program(ZIMBELA_PC98 != 0); }
