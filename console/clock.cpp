#include "console/clock.h"

#include <cerrno>
#include <ctime>

uint64_t clock_now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

void clock_pause_ms(uint16_t ms) {
    uint64_t until = clock_now_ns() + uint64_t{ms} * 1000000u;
    timespec ts{static_cast<time_t>(until / 1000000000u), static_cast<long>(until % 1000000000u)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}
