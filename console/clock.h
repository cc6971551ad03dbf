// The monotonic clock and the pauses of the real programs.
//
// Pauses chain: the player asks for a note's pause a little after the last
// one ended (it tests for a key, maybe redraws, starts the next tone), and the
// sleep itself wakes a little late. A pause that begins within CHAIN_WINDOW_NS
// of the previous pause's deadline therefore runs from that deadline, not
// from now, so those small delays never add up over a song. Tone changes are
// stamped the same way (clock_event_ns), so each lands on the ideal time
// where the previous pause ended.
//
// The chain holds while the program goes from step to step without a gap of
// more than CHAIN_WINDOW_NS, so a long run of zero-length notes, each a few
// microseconds of work, all land on the one ideal time; it gives way once
// the ideal time trails the present by more than CHAIN_LAG_NS, which stays
// well inside the sound's latency.
#pragma once

#include <cstdint>

constexpr uint64_t CHAIN_WINDOW_NS = 5'000'000;
constexpr uint64_t CHAIN_LAG_NS = 20'000'000;

uint64_t clock_now_ns();
// Sleeps (never spins) for ms milliseconds on the monotonic clock, to an
// absolute deadline.
void clock_pause_ms(uint16_t ms);
// The absolute deadline of a pause of ms milliseconds that begins now, chained
// as above; the pause counts as taken for the chaining of the next one. For a
// host that sleeps to it in its own way.
uint64_t clock_pause_deadline_ns(uint16_t ms);
// The time to stamp an event with: the deadline of the pause that ended just
// now (within the chain window), or else the present.
uint64_t clock_event_ns();
