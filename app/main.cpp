// Entry point of the real programs: zimbela (DOS/V) and, built with
// ZIMBELA_PC98, zimbela98. Joins the core to the terminal host.
#include "app/zimbela_main.h"
#include "cli/cli_main.h"
#include "console/host.h"
#include "terminal/standard_descriptors.h"
#include "terminal/terminal_host.h"
#include "terminal/terminal_signals.h"

#ifndef ZIMBELA_PC98
#define ZIMBELA_PC98 0
#endif

int main(int argc, char** argv) {
    open_closed_standard_descriptors();
    // A write past a file-size limit or into a closed pipe fails and is
    // reported, in the editor and on the command line alike.
    ignore_write_signals();
    if (argc > 1) return cli_main(argc, argv);
    Host* host = terminal_host_open(ZIMBELA_PC98 != 0);
    if (!host) return 1;
    console_attach(host);
    int status = zimbela_main();
    terminal_host_close();
    return status;
}
