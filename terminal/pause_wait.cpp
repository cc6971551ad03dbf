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

bool PauseWait::sleep_until(uint64_t deadline_ns, int wake_fd, int output_fd, uint64_t also_ns) {
    if (!tried_) {
        tried_ = true;
        timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    }
    for (;;) {
        // The deadline is on the chain's clock, which may run a little
        // apart from the monotonic one (a sound stream's): the timer is set
        // again at every wake-up.
        if (clock_chain_now_ns() >= deadline_ns) return true;
        if (also_ns != 0 && clock_now_ns() >= also_ns) return false;
        uint64_t wake_ns = clock_chain_wake_ns(deadline_ns);
        if (also_ns != 0 && also_ns < wake_ns) wake_ns = also_ns;
        itimerspec at{};
        at.it_value = to_timespec(wake_ns);
        const bool timed = timer_ >= 0 && timerfd_settime(timer_, TFD_TIMER_ABSTIME, &at, nullptr) == 0;
        const uint64_t now = clock_now_ns();
        // Standard input with no events asked: poll still reports its
        // hang-up.
        pollfd fds[4] = {{wake_fd, POLLIN, 0}, {STDIN_FILENO, 0, 0}, {timer_, POLLIN, 0}, {output_fd, POLLOUT, 0}};
        int timeout = -1;
        if (!timed) {
            // Without the timer, poll's own timeout, in whole milliseconds
            // rounded up, and less exact.
            timeout = wake_ns > now ? static_cast<int>((wake_ns - now + 999999u) / 1000000u) : 0;
            fds[2].fd = -1;
        }
        int ready = poll(fds, 4, timeout);
        if (ready < 0 && errno != EINTR) {
            // Cannot watch: a plain sleep, to the same deadline.
            while (!clock_sleep_until_chain(deadline_ns)) {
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
