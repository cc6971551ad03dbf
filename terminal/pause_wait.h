// The pauses of the terminal host: a sleep to an absolute deadline on the
// chain's clock (console/clock.h: the monotonic clock, or a running sound
// stream's) that the host can cut short. A pause may
// last the 32 s of a long note; a hang-up of the terminal or a wake-up from
// the signal watcher ends it at once.
#pragma once

#include <cstdint>

class PauseWait {
public:
    PauseWait() = default;
    ~PauseWait();
    PauseWait(const PauseWait&) = delete;
    PauseWait& operator=(const PauseWait&) = delete;

    // Sleeps until deadline_ns unless wake_fd becomes readable, output_fd
    // (when not -1) takes more output, the monotonic clock reaches also_ns
    // (when not 0) or standard input hangs up first. True when the deadline
    // came.
    bool sleep_until(uint64_t deadline_ns, int wake_fd, int output_fd = -1, uint64_t also_ns = 0);

private:
    int timer_ = -1;  // a timerfd: as exact as a sleep, and one more descriptor to poll
    bool tried_ = false;
};
