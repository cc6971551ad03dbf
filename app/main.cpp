// Entry point of the real programs: zimbela (DOS/V) and, built with
// ZIMBELA_PC98, zimbela98. Joins the core to the terminal host: the editor,
// on ZIMBELA.TXT or the song named on the command line; with any other
// arguments, the command line (cli/).
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <system_error>

#include "app/zimbela_main.h"
#include "base/printable.h"
#include "cli/cli_main.h"
#include "cli/command_line.h"
#include "console/host.h"
#include "files/standard_descriptors.h"
#include "process/process_signals.h"
#include "song/song_names.h"
#include "terminal/sjis_codec.h"
#include "terminal/exit_line.h"
#include "terminal/terminal_host.h"

#ifndef ZIMBELA_PC98
#define ZIMBELA_PC98 0
#endif

namespace {

// Set once the core runs in the editor: memory that runs out then keeps
// the edits first.
std::atomic<bool> editor_running{false};
pthread_t program_thread;

// Whether the exception says that memory, or room for a thread, ran out.
bool out_of_memory(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return true;
    } catch (const std::system_error& e) {
        return e.code() == std::errc::not_enough_memory || e.code() == std::errc::resource_unavailable_try_again;
    } catch (...) {
        return false;
    }
}

// Memory set aside at start and given back when memory runs out, so that
// keeping the edits and restoring the terminal still find some.
void* reserve = nullptr;
constexpr std::size_t RESERVE_BYTES = 1 << 18;

// One line and status 1. In the editor the edits are kept first: by the
// program's own thread here, or, when another thread ran out, by the
// program's thread at its next wait while this one gives the terminal back.
[[noreturn]] void end_for_lack_of_memory() {
    std::free(reserve);
    reserve = nullptr;
    const bool program = pthread_equal(pthread_self(), program_thread);
    if (editor_running && !program) {
        terminal_host_leave();
        give_back_standard_error();
    } else {
        if (editor_running) console_run_forced_exit();
        terminal_host_close();
    }
    static const char line[] = "zimbela: not enough memory\n";
    ssize_t ignored = write(STDERR_FILENO, line, sizeof line - 1);
    (void)ignored;
    _exit(1);
}

// An exception that nothing caught, in any thread.
void on_terminate() {
    std::exception_ptr error = std::current_exception();
    if (error && out_of_memory(error)) end_for_lack_of_memory();
    std::abort();  // a crash: the signal set-up restores the terminal
}

// Before the program's other static objects are made: one of them that
// runs out of memory ends the program the same way.
__attribute__((constructor(101))) void handle_uncaught_exceptions() { std::set_terminate(on_terminate); }

int run_editor(const std::string& song) {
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
    editor_running = true;
    int status = zimbela_main();
    editor_running = false;
    terminal_host_close();
    return status;
}

int run(int argc, char** argv) {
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
    return run_editor(song);
}

}  // namespace

int main(int argc, char** argv) {
    program_thread = pthread_self();
    reserve = std::malloc(RESERVE_BYTES);
    try {
        return run(argc, argv);
    } catch (...) {
        if (out_of_memory(std::current_exception())) end_for_lack_of_memory();
        throw;
    }
}
