// The monotonic clock and the pause chain of the real programs.
//
// Pauses chain: the player asks for a note's pause a little after the last
// one ended (it tests for a key, maybe redraws, starts the next tone), and the
// sleep itself wakes a little late. A pause that begins within CHAIN_WINDOW_NS
// of the previous pause's deadline therefore runs from that deadline, not
// from now, so those small delays never add up over a song. Tone changes are
// stamped the same way (event_ns), so each lands on the ideal time where the
// previous pause ended.
//
// The chain holds while the program goes from step to step without a gap of
// more than CHAIN_WINDOW_NS, so a long run of zero-length notes, each a few
// microseconds of work, all land on the one ideal time; it gives way once
// the ideal time trails the present by more than CHAIN_LAG_NS, which stays
// well inside the sound's latency. restart() ends it at once: the speaker
// does so when its output has just become ready, so that a play's timeline
// starts then.
#pragma once

#include <cstdint>

constexpr uint64_t CHAIN_WINDOW_NS = 5'000'000;
constexpr uint64_t CHAIN_LAG_NS = 100'000'000;
constexpr uint64_t CHAIN_UNSETTLED_POLL_NS = 500'000;

// The chain's rules, on times the caller gives (tests step them by hand).
class PauseChain {
public:
    // The time to stamp an event with at now_ns: the deadline of the pause
    // that ended just now (within the chain window), or else now_ns.
    uint64_t event_ns(uint64_t now_ns);
    // The absolute deadline of a pause of ms milliseconds that begins at
    // now_ns; the pause counts as taken for the chaining of the next one.
    uint64_t pause_deadline_ns(uint64_t now_ns, uint16_t ms);
    // The pause ended at now_ns (its sleep returned): the program is busy
    // again from then, so a sleep that woke late (a busy machine) does not
    // count as a gap in the chain; the lag rule still holds.
    void pause_ended(uint64_t now_ns) {
        if (now_ns > last_step_ns_) last_step_ns_ = now_ns;
    }
    // The next event or pause starts from its own present.
    void restart() { chained_ = false; }
    // The chain's clock moved by delta_ns against the monotonic one (a
    // stream's time, as it becomes known or slews): the program's last step
    // stands where it was, not delta_ns apart from the present.
    void moved(int64_t delta_ns) { last_step_ns_ += static_cast<uint64_t>(delta_ns); }
    // The next event or pause starts from start_ns (at now_ns, not after).
    void from(uint64_t start_ns, uint64_t now_ns) {
        chained_ = true;
        last_deadline_ns_ = start_ns;
        last_step_ns_ = now_ns;
    }

private:
    bool chained_ = false;
    uint64_t last_deadline_ns_ = 0;
    // The latest moment the program was known busy: the end of its last
    // pause or its last stamp, whichever is later.
    uint64_t last_step_ns_ = 0;
};

uint64_t clock_now_ns();

// The time of a running sound stream.
class StreamTime {
public:
    // The stream's time less the monotonic clock's, now; 0 until it is
    // settled.
    virtual int64_t offset_ns() const = 0;
    // False until the stream's first request after it began to run: its
    // time is not known yet, and a sleep on the chain's clock looks again
    // every CHAIN_UNSETTLED_POLL_NS meanwhile.
    virtual bool settled() const = 0;
    // The program pauses until at_ns: nothing stamped earlier will come.
    virtual void pause_until(uint64_t at_ns) = 0;

protected:
    ~StreamTime() = default;
};

// The chain's clock from now on: the stream's (nullptr: the monotonic one).
void clock_follow(StreamTime* stream);
uint64_t clock_chain_now_ns();
// The monotonic time at which the chain's clock is expected to show at_ns.
uint64_t clock_chain_wake_ns(uint64_t at_ns);

// The process's own chain on the chain's clock; safe from any thread.
uint64_t clock_pause_deadline_ns(uint16_t ms);
uint64_t clock_event_ns();
void clock_pause_ended();
void clock_restart_chain();
void clock_chain_from(uint64_t start_ns);

// Sleeps (never spins) to an absolute deadline on the monotonic clock. False
// when a signal handler ran first.
bool clock_sleep_until(uint64_t deadline_ns);
// The same to a deadline on the chain's clock.
bool clock_sleep_until_chain(uint64_t deadline_ns);
