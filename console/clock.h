// The monotonic clock and the pauses of the real programs.
#pragma once

#include <cstdint>

uint64_t clock_now_ns();
// Sleeps (never spins) for ms milliseconds on the monotonic clock.
void clock_pause_ms(uint16_t ms);
