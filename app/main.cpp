// Entry point of the real programs: zimbela (DOS/V) and, built with
// ZIMBELA_PC98, zimbela98. Joins the core to the terminal host: the editor,
// on ZIMBELA.TXT or the song named on the command line; with any other
// arguments, the command line (cli/).
#include <cstdio>
#include <string>

#include "app/zimbela_main.h"
#include "base/printable.h"
#include "cli/cli_main.h"
#include "cli/command_line.h"
#include "console/host.h"
#include "files/standard_descriptors.h"
#include "process/process_signals.h"
#include "song/song_names.h"
#include "terminal/sjis_codec.h"
#include "terminal/terminal_host.h"

#ifndef ZIMBELA_PC98
#define ZIMBELA_PC98 0
#endif

int main(int argc, char** argv) {
    open_closed_standard_descriptors();
    std::string song = SONG_FILE_NAME;
    if (argc > 1) {
        Options options = parse_command_line(argc, argv);
        if (options.action != Action::Editor) return cli_main(argc, argv);
        song = options.song;
        if (!set_song_file(song.c_str(), nullptr)) {
            std::fprintf(stderr, "zimbela: %s: the name is too long\n", printable(song).c_str());
            return 1;
        }
    }
    install_signals(ProgramSignals::Editor);
    Host* host = terminal_host_open(ZIMBELA_PC98 != 0);
    if (!host) return 1;
    SignalActions actions;
    actions.leave = terminal_host_leave;
    actions.suspend = terminal_host_suspend;
    actions.resume = terminal_host_resume;
    actions.window_changed = terminal_host_window_changed;
    actions.crash = terminal_host_crash;
    start_signal_watcher(actions);
    // The name as the screen shows it, now that the locale is known.
    set_song_file(song.c_str(), sjis_from_locale_text(song.c_str()).c_str());
    console_attach(host);
    int status = zimbela_main();
    terminal_host_close();
    return status;
}
