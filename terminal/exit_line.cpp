#include "terminal/exit_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "console/host.h"
#include "files/standard_descriptors.h"
#include "files/write_all.h"

namespace {

// Standard error as the program found it, while the screen is ours.
std::atomic<int> saved_stderr{-1};
std::atomic<bool> exit_line_shown{false};

void show_on(int fd) {
    const char* line = console_exit_message();
    if (!line || fd < 0 || exit_line_shown.exchange(true)) return;
    if (write_all(fd, line, std::strlen(line))) write_all(fd, "\n", 1);
}

// Standard error as the program found it; standard output where the
// program started with standard error closed, so that the line (and the
// song that may follow it) goes somewhere rather than nowhere.
int exit_line_descriptor() {
    if (standard_descriptor_was_closed(STDERR_FILENO))
        return standard_descriptor_was_closed(STDOUT_FILENO) ? -1 : STDOUT_FILENO;
    int kept = saved_stderr;
    return kept >= 0 ? kept : STDERR_FILENO;
}

}  // namespace

void hold_standard_error() {
    saved_stderr = dup(STDERR_FILENO);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_stderr >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
}

void give_back_standard_error() {
    int kept = saved_stderr.exchange(-1);
    if (kept < 0) return;
    dup2(kept, STDERR_FILENO);
    close(kept);
}

void show_exit_line() { show_on(exit_line_descriptor()); }

void show_exit_line_if_not_on_the_terminal() {
    int fd = exit_line_descriptor();
    if (fd >= 0 && !isatty(fd)) show_on(fd);
}
