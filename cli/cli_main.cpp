#include "cli/cli_main.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/printable.h"
#include "cli/command_line.h"
#include "cli/export_command.h"
#include "cli/import_command.h"
#include "cli/play_command.h"
#include "process/process_signals.h"

int cli_main(int argc, char** argv) {
    const char* name = "zimbela";
    if (argc > 0 && argv[0] && *argv[0]) {
        const char* slash = std::strrchr(argv[0], '/');
        name = slash ? slash + 1 : argv[0];
    }
    // The name it was run by, as every message shows it.
    const std::string shown_name = printable(name);
    const char* program = shown_name.c_str();
    Options options = parse_command_line(argc, argv);
    // A file being written when a signal ends the program goes with it; a
    // play sets its own up once it starts.
    const bool writes_files = options.action == Action::Export || options.action == Action::Import;
    install_signals(writes_files ? ProgramSignals::FileWrites : ProgramSignals::Plain);
    switch (options.action) {
        case Action::Help: std::fputs(usage_text(program).c_str(), stdout); return std::fflush(stdout) == 0 ? 0 : 1;
        case Action::Version: std::fputs(version_text(program).c_str(), stdout); return std::fflush(stdout) == 0 ? 0 : 1;
        case Action::Export: return run_export(options, program);
        case Action::Import: return run_import(options, program);
        case Action::Play: return run_play(options, program);
        case Action::UsageError:
            std::fprintf(stderr, "%s: %s (see %s --help)\n", program, options.error.c_str(), program);
            return 2;
        case Action::Editor: break;
    }
    std::fprintf(stderr, "%s: no command line action\n", program);
    return 2;
}
