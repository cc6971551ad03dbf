#include "console/clock.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

constexpr uint64_t US = 1'000;
constexpr uint64_t MS = 1'000'000;
// Far from zero, as the monotonic clock is.
constexpr uint64_t T0 = 1'000'000 * MS;

enum Op { PAUSE, EVENT, RESTART, ENDED, FROM, MOVED };

struct Step {
    Op op;
    uint64_t now;       // from T0
    uint16_t ms;        // of a pause
    uint64_t expected;  // the deadline or stamp (FROM: the start; MOVED: how far), from T0
};

struct ChainCase {
    const char* name;
    std::vector<Step> steps;
};

// Zero-length steps 4 ms apart (within the window) up to the lag: all on
// the first one's time; beyond the lag the chain gives way, and a new one
// starts there.
std::vector<Step> zero_length_run() {
    std::vector<Step> steps = {{PAUSE, 0, 0, 0}};
    for (uint64_t t = 1 * MS; t < CHAIN_LAG_NS; t += 4 * MS) {
        steps.push_back({EVENT, t, 0, 0});
        steps.push_back({PAUSE, t + 10 * US, 0, 0});
    }
    steps.push_back({EVENT, CHAIN_LAG_NS, 0, 0});
    steps.push_back({EVENT, CHAIN_LAG_NS + 1, 0, CHAIN_LAG_NS + 1});
    steps.push_back({PAUSE, CHAIN_LAG_NS + 2, 5, CHAIN_LAG_NS + 2 + 5 * MS});
    steps.push_back({EVENT, CHAIN_LAG_NS + 6 * MS, 0, CHAIN_LAG_NS + 2 + 5 * MS});
    return steps;
}

// The chain's rules on a clock stepped by hand: no sleeps, the same result
// on any machine.
const ChainCase chain_cases[] = {
    {"a pause runs from the previous deadline when it begins just after it",
     {{PAUSE, 0, 10, 10 * MS}, {PAUSE, 10 * MS + 300 * US, 10, 20 * MS}, {PAUSE, 24 * MS, 10, 30 * MS}}},
    {"a stamp just after a pause's end is that end",
     {{PAUSE, 0, 100, 100 * MS}, {EVENT, 100 * MS + 4 * MS, 0, 100 * MS}}},
    {"after a gap longer than the window the present counts",
     {{PAUSE, 0, 10, 10 * MS}, {EVENT, 10 * MS + CHAIN_WINDOW_NS + 1, 0, 10 * MS + CHAIN_WINDOW_NS + 1},
      {PAUSE, 16 * MS, 10, 26 * MS}}},
    {"a stamp before the deadline (a pause cut short) is the present",
     {{PAUSE, 0, 10, 10 * MS}, {EVENT, 5 * MS, 0, 5 * MS}, {PAUSE, 5 * MS + 10 * US, 1, 6 * MS + 10 * US}}},
    {"the first pause of all starts from the present",
     {{PAUSE, 7 * MS, 3, 10 * MS}}},
    {"a run of zero-length steps lands on one time while it keeps within the window", zero_length_run()},
    {"a gap inside a run of zero-length steps breaks it",
     {{PAUSE, 0, 0, 0}, {EVENT, 3 * MS, 0, 0}, {EVENT, 3 * MS + CHAIN_WINDOW_NS + 1, 0, 3 * MS + CHAIN_WINDOW_NS + 1}}},
    {"a long pause holds the chain over its whole length",
     {{PAUSE, 0, 32767, 32767 * MS}, {EVENT, 32767 * MS + 2 * MS, 0, 32767 * MS},
      {PAUSE, 32767 * MS + 2 * MS + 5 * US, 1, 32768 * MS}}},
    {"a pause that woke late keeps the chain while it trails by less than the lag",
     {{PAUSE, 0, 10, 10 * MS}, {ENDED, 22 * MS, 0, 0}, {EVENT, 22 * MS + 300 * US, 0, 10 * MS},
      {PAUSE, 22 * MS + 400 * US, 10, 20 * MS}, {ENDED, 20 * MS + 50 * US, 0, 0}, {EVENT, 20 * MS + 60 * US, 0, 20 * MS}}},
    {"a pause that woke later than the lag starts afresh",
     {{PAUSE, 0, 10, 10 * MS}, {ENDED, 10 * MS + CHAIN_LAG_NS + 1 * MS, 0, 0},
      {EVENT, 10 * MS + CHAIN_LAG_NS + 1 * MS + 10 * US, 0, 10 * MS + CHAIN_LAG_NS + 1 * MS + 10 * US}}},
    {"without word of its end, a late pause counts as a gap",
     {{PAUSE, 0, 10, 10 * MS}, {EVENT, 10 * MS + CHAIN_WINDOW_NS + 2 * MS, 0, 10 * MS + CHAIN_WINDOW_NS + 2 * MS}}},
    {"restart: the next stamp and pause start from the present",
     {{PAUSE, 0, 10, 10 * MS}, {RESTART, 0, 0, 0}, {EVENT, 10 * MS + 1 * MS, 0, 11 * MS},
      {PAUSE, 11 * MS + 100 * US, 10, 21 * MS + 100 * US}}},
    {"from: a timeline started earlier (a stream's time ahead of its first tone) holds for the next pause",
     {{PAUSE, 0, 10, 10 * MS}, {FROM, 60 * MS, 0, 15 * MS}, {PAUSE, 60 * MS + 50 * US, 20, 35 * MS},
      {PAUSE, 60 * MS + 90 * US, 20, 55 * MS}}},
    {"the chain's clock jumping ahead between zero-length steps (a stream's time becoming known) keeps the run",
     {{PAUSE, 1 * MS, 0, 1 * MS}, {MOVED, 0, 0, 40 * MS}, {EVENT, 41 * MS + 20 * US, 0, 1 * MS},
      {PAUSE, 41 * MS + 30 * US, 0, 1 * MS}, {EVENT, 41 * MS + 40 * US + CHAIN_WINDOW_NS, 0, 41 * MS + 40 * US + CHAIN_WINDOW_NS}}},
    {"restart in the middle of a zero-length run",
     {{PAUSE, 0, 0, 0}, {EVENT, 2 * MS, 0, 0}, {RESTART, 0, 0, 0}, {EVENT, 2 * MS + 1, 0, 2 * MS + 1},
      {PAUSE, 2 * MS + 2, 0, 2 * MS + 2}, {EVENT, 2 * MS + 3, 0, 2 * MS + 2}}},
};

}  // namespace

TEST(PauseChain, RulesOnASteppedClock) {
    for (const ChainCase& c : chain_cases) {
        PauseChain chain;
        int k = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(std::string(c.name) + ", step " + std::to_string(k++));
            switch (step.op) {
                case PAUSE: EXPECT_EQ(chain.pause_deadline_ns(T0 + step.now, step.ms), T0 + step.expected); break;
                case EVENT: EXPECT_EQ(chain.event_ns(T0 + step.now), T0 + step.expected); break;
                case RESTART: chain.restart(); break;
                case ENDED: chain.pause_ended(T0 + step.now); break;
                case FROM: chain.from(T0 + step.expected, T0 + step.now); break;
                case MOVED: chain.moved(static_cast<int64_t>(step.expected)); break;
            }
        }
    }
}

// The real clock: a sleep never ends before its deadline. How late it ends
// depends on the machine's load, so only a generous bound is checked.
TEST(ClockSleep, NeverEndsBeforeItsDeadline) {
    for (uint64_t ms : {0, 1, 7, 30}) {
        const uint64_t deadline = clock_now_ns() + ms * MS;
        clock_sleep_until(deadline);
        const uint64_t now = clock_now_ns();
        EXPECT_GE(now, deadline);
        EXPECT_LT(now - deadline, 2'000 * MS);
    }
}

// The process's chain: a pause that begins at once after the previous
// deadline runs from it. This thread may come back late on a loaded
// machine; beyond the window the present counts instead, never an earlier
// time.
TEST(ClockChain, TheProcessChainRunsFromTheDeadline) {
    for (int round = 0; round < 5; ++round) {
        clock_restart_chain();
        const uint64_t first = clock_pause_deadline_ns(5);
        clock_sleep_until(first);
        const uint64_t before = clock_now_ns();
        const uint64_t second = clock_pause_deadline_ns(5);
        const uint64_t after = clock_now_ns();
        const bool chained = second == first + 5 * MS;
        if (after - first <= CHAIN_WINDOW_NS) {
            EXPECT_TRUE(chained);
        }
        if (!chained) {
            EXPECT_GE(second, before + 5 * MS);
            EXPECT_LE(second, after + 5 * MS);
        }
    }
}
