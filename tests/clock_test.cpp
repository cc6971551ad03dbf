#include "console/clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

void sleep_ms(int ms) {
    timespec ts{0, ms * 1'000'000L};
    nanosleep(&ts, nullptr);
}

}  // namespace

// A long run of zero-length pauses with stamps between them, as a run of
// zero-length notes makes, keeps every stamp on the first ideal time even
// when the run as a whole takes longer than the chain window.
TEST(ClockChain, AZeroLengthRunLandsOnOneTime) {
    sleep_ms(30);  // no chain from an earlier test
    const uint64_t first = clock_pause_deadline_ns(0);
    const uint64_t start = clock_now_ns();
    uint64_t previous = start, largest_gap = 0;
    bool all_on_first = true;
    while (clock_now_ns() - start < CHAIN_WINDOW_NS + 3'000'000) {
        all_on_first = all_on_first && clock_event_ns() == first && clock_pause_deadline_ns(0) == first;
        uint64_t now = clock_now_ns();
        if (now - previous > largest_gap) largest_gap = now - previous;
        previous = now;
    }
    if (largest_gap > CHAIN_WINDOW_NS) GTEST_SKIP() << "the test was held up longer than the chain window";
    EXPECT_TRUE(all_on_first);
}

// After a real gap (a wait for a key) the chain gives way to the present;
// and a chain never trails the present by more than CHAIN_LAG_NS.
TEST(ClockChain, GivesWayAfterAGapAndBeyondTheLag) {
    const uint64_t deadline = clock_pause_deadline_ns(0);
    sleep_ms(static_cast<int>(CHAIN_WINDOW_NS / 1'000'000) + 5);
    uint64_t after_gap = clock_event_ns();
    EXPECT_GT(after_gap, deadline + CHAIN_WINDOW_NS);

    const uint64_t chain = clock_pause_deadline_ns(0);
    const uint64_t start = clock_now_ns();
    uint64_t stamp = chain;
    while (clock_now_ns() - start < CHAIN_LAG_NS + 5'000'000 && stamp == chain) stamp = clock_event_ns();
    EXPECT_NE(stamp, chain);
    EXPECT_LE(clock_now_ns() - stamp, CHAIN_WINDOW_NS);
}

// A pause's end continues the chain: the next pause runs from its deadline.
TEST(ClockChain, APauseRunsFromThePreviousDeadline) {
    sleep_ms(30);
    const uint64_t first = clock_pause_deadline_ns(10);
    sleep_ms(11);
    EXPECT_EQ(clock_pause_deadline_ns(10), first + 10'000'000);
}
