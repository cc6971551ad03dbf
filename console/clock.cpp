#include "console/clock.h"

#include <cerrno>
#include <ctime>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace {

bool chained = false;
uint64_t last_deadline_ns = 0;
// The latest moment the program was known busy: the end of its last pause or
// its last stamp, whichever is later.
uint64_t last_step_ns = 0;

timespec to_timespec(uint64_t ns) {
    return {static_cast<time_t>(ns / 1000000000u), static_cast<long>(ns % 1000000000u)};
}

}  // namespace

uint64_t clock_now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t clock_event_ns() {
    uint64_t now = clock_now_ns();
    uint64_t gap = now > last_step_ns ? now - last_step_ns : 0;
    bool holds = chained && now >= last_deadline_ns && gap <= CHAIN_WINDOW_NS && now - last_deadline_ns <= CHAIN_LAG_NS;
    if (now > last_step_ns) last_step_ns = now;
    if (holds) return last_deadline_ns;
    chained = false;
    return now;
}

uint64_t clock_pause_deadline_ns(uint16_t ms) {
    uint64_t deadline = clock_event_ns() + uint64_t{ms} * 1000000u;
    chained = true;
    last_deadline_ns = deadline;
    if (deadline > last_step_ns) last_step_ns = deadline;  // the pause ends then
    return deadline;
}

void clock_pause_ms(uint16_t ms) {
#ifdef __linux__
    // The default timer slack lets a sleep wake up to 50 us late; the
    // pauses want better, and they cost nothing while they wait.
    static const bool slack_set = prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0) == 0;
    (void)slack_set;
#endif
    timespec ts = to_timespec(clock_pause_deadline_ns(ms));
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}
