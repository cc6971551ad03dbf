#include "terminal/pause_wait.h"

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "console/clock.h"

namespace {

timespec to_timespec(uint64_t ns) {
    return {static_cast<time_t>(ns / 1000000000u), static_cast<long>(ns % 1000000000u)};
}

}  // namespace

PauseWait::~PauseWait() {
    if (timer_ >= 0) close(timer_);
}

bool PauseWait::sleep_until(uint64_t deadline_ns, int wake_fd, int output_fd) {
    if (!tried_) {
        tried_ = true;
        timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    }
    itimerspec at{};
    at.it_value = to_timespec(deadline_ns);
    bool timed = timer_ >= 0 && timerfd_settime(timer_, TFD_TIMER_ABSTIME, &at, nullptr) == 0;
    for (;;) {
        uint64_t now = clock_now_ns();
        if (now >= deadline_ns) return true;
        // Standard input with no events asked: poll still reports its
        // hang-up.
        pollfd fds[4] = {{wake_fd, POLLIN, 0}, {STDIN_FILENO, 0, 0}, {timer_, POLLIN, 0}, {output_fd, POLLOUT, 0}};
        int timeout = -1;
        if (!timed) {
            // Without the timer, poll's own timeout, in whole milliseconds
            // rounded up, and less exact.
            timeout = static_cast<int>((deadline_ns - now + 999999u) / 1000000u);
            fds[2].fd = -1;
        }
        int ready = poll(fds, 4, timeout);
        if (ready < 0 && errno != EINTR) {
            // Cannot watch: a plain sleep, to the same deadline.
            timespec ts = to_timespec(deadline_ns);
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
            }
            return true;
        }
        if (fds[0].revents || fds[3].revents || (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))) return false;
        if (fds[2].revents & POLLIN) {
            uint64_t expirations;
            ssize_t ignored = read(timer_, &expirations, sizeof expirations);
            (void)ignored;
        }
    }
}
