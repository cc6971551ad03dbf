#include "terminal/exit_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "console/host.h"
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

void show_exit_line() {
    int kept = saved_stderr;
    show_on(kept >= 0 ? kept : STDERR_FILENO);
}

void show_exit_line_if_not_on_the_terminal() {
    int kept = saved_stderr;
    if (kept >= 0 && !isatty(kept)) show_on(kept);
}
