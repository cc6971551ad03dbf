// A playback stream on the PulseAudio protocol (PulseAudio itself, or
// PipeWire's server for it) through libpulse, with buffer sizes of our own:
// about 60 ms in all, refilled 20 ms at a time, so the client wakes some 50
// times a second (SDL's driver asks for a quarter of one small buffer at a
// time, four times as often). The requests come in that steady rhythm, so
// the stream clock (stream_clock.h) finds the stream's position from them
// as it does with SDL's.
//
// One output at a time. The calls below run on the thread that owns the
// output; the fill function runs on libpulse's own thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pulse_output {

// Fills the next count mono float samples, asked for at now_ns.
using Fill = void (*)(float* out, std::size_t count, uint64_t now_ns);

constexpr int RATE = 48000;
constexpr double TOTAL_MS = 60;   // what is written and not yet heard, at most
constexpr double REFILL_MS = 20;  // written at a time

// Connects to the server (the one of PULSE_SERVER, or the default). False
// when there is none. Blocks until the server has answered.
bool connect();
// Opens the stream, which asks fill for its samples from then on. False if
// the server refuses (or is gone).
bool open_stream(Fill fill);
// Stops the stream at once; what it buffered is dropped. The connection stays.
void close_stream();
// close_stream, and the connection goes.
void disconnect();
// The connection or the stream failed (the server went away).
bool lost();

}  // namespace pulse_output
