#include "console/clock.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <mutex>

namespace {

// The program's thread pauses and stamps; a host's other thread may stamp
// a silence on the way out.
std::mutex chain_lock;
PauseChain chain;
std::atomic<StreamTime*> followed{nullptr};
int64_t chain_offset_ns = 0;  // the chain's clock less the monotonic one, as the chain last saw it

// Under chain_lock: the chain's clock now, the chain told where it moved.
uint64_t chain_now_locked() {
    const StreamTime* stream = followed.load(std::memory_order_acquire);
    const int64_t offset = stream ? stream->offset_ns() : 0;
    if (offset != chain_offset_ns) {
        chain.moved(offset - chain_offset_ns);
        chain_offset_ns = offset;
    }
    return clock_now_ns() + static_cast<uint64_t>(offset);
}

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

void clock_follow(StreamTime* stream) { followed.store(stream, std::memory_order_release); }

uint64_t clock_chain_now_ns() {
    const StreamTime* stream = followed.load(std::memory_order_acquire);
    const uint64_t now = clock_now_ns();
    return stream ? now + static_cast<uint64_t>(stream->offset_ns()) : now;
}

uint64_t clock_chain_wake_ns(uint64_t at_ns) {
    const StreamTime* stream = followed.load(std::memory_order_acquire);
    if (stream == nullptr) return at_ns;
    if (!stream->settled()) return std::min(at_ns, clock_now_ns() + CHAIN_UNSETTLED_POLL_NS);
    return at_ns - static_cast<uint64_t>(stream->offset_ns());
}

uint64_t clock_event_ns() {
    std::lock_guard guard(chain_lock);
    return chain.event_ns(chain_now_locked());
}

uint64_t clock_pause_deadline_ns(uint16_t ms) {
    uint64_t deadline;
    {
        std::lock_guard guard(chain_lock);
        deadline = chain.pause_deadline_ns(chain_now_locked(), ms);
    }
    if (StreamTime* stream = followed.load(std::memory_order_acquire)) stream->pause_until(deadline);
    return deadline;
}

void clock_pause_ended() {
    std::lock_guard guard(chain_lock);
    chain.pause_ended(chain_now_locked());
}

void clock_restart_chain() {
    std::lock_guard guard(chain_lock);
    chain.restart();
}

void clock_chain_from(uint64_t start_ns) {
    std::lock_guard guard(chain_lock);
    chain.from(start_ns, chain_now_locked());
}

// The sleep wakes up to the thread's timer slack late (50 us by default);
// that never shows in the sound, whose changes carry the ideal times.
bool clock_sleep_until(uint64_t deadline_ns) {
    const timespec ts{static_cast<time_t>(deadline_ns / 1'000'000'000u),
                      static_cast<long>(deadline_ns % 1'000'000'000u)};
    return clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == 0;
}

// The stream's clock may run a little faster or slower than the monotonic
// one: each wake-up looks again.
bool clock_sleep_until_chain(uint64_t deadline_ns) {
    while (clock_chain_now_ns() < deadline_ns) {
        if (!clock_sleep_until(clock_chain_wake_ns(deadline_ns))) return false;
    }
    return true;
}
