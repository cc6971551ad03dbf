#include "console/clock.h"

#include <ctime>
#include <mutex>

namespace {

// The program's thread pauses and stamps; a host's other thread may stamp
// a silence on the way out.
std::mutex chain_lock;
PauseChain chain;

}  // namespace

uint64_t PauseChain::event_ns(uint64_t now_ns) {
    const uint64_t gap = now_ns > last_step_ns_ ? now_ns - last_step_ns_ : 0;
    const bool holds = chained_ && now_ns >= last_deadline_ns_ && gap <= CHAIN_WINDOW_NS &&
                       now_ns - last_deadline_ns_ <= CHAIN_LAG_NS;
    if (now_ns > last_step_ns_) last_step_ns_ = now_ns;
    if (holds) return last_deadline_ns_;
    chained_ = false;
    return now_ns;
}

uint64_t PauseChain::pause_deadline_ns(uint64_t now_ns, uint16_t ms) {
    const uint64_t deadline = event_ns(now_ns) + uint64_t{ms} * 1'000'000u;
    chained_ = true;
    last_deadline_ns_ = deadline;
    if (deadline > last_step_ns_) last_step_ns_ = deadline;  // the pause ends then
    return deadline;
}

uint64_t clock_now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t clock_event_ns() {
    std::lock_guard guard(chain_lock);
    return chain.event_ns(clock_now_ns());
}

uint64_t clock_pause_deadline_ns(uint16_t ms) {
    std::lock_guard guard(chain_lock);
    return chain.pause_deadline_ns(clock_now_ns(), ms);
}

void clock_pause_ended() {
    std::lock_guard guard(chain_lock);
    chain.pause_ended(clock_now_ns());
}

void clock_restart_chain() {
    std::lock_guard guard(chain_lock);
    chain.restart();
}

// The sleep wakes up to the thread's timer slack late (50 us by default);
// that never shows in the sound, whose changes carry the ideal times.
bool clock_sleep_until(uint64_t deadline_ns) {
    const timespec ts{static_cast<time_t>(deadline_ns / 1'000'000'000u),
                      static_cast<long>(deadline_ns % 1'000'000'000u)};
    return clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == 0;
}
