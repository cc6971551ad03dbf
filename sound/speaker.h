// The speaker of the real programs: a band-limited square wave on the audio
// device (a stream of our own on a PulseAudio or PipeWire server, else
// SDL2's audio). Without a device, or when the device fails, it stays silent
// and the program goes on with the same timing.
//
// Tone changes are stamped with clock_event_ns() (console/clock.h) and are
// heard at the sample their stamp maps to, one fixed latency later, so note
// lengths in the sound are the pause lengths.
//
// Nothing of the audio libraries reaches the terminal through these calls:
// their log output is dropped, and standard error is pointed at /dev/null
// while SDL opens and closes the device. The libraries may still write to
// standard error from their own thread if the device fails mid-play, so a
// host that shows a full screen should keep fd 2 off the terminal meanwhile.
#pragma once

#include <cstdint>

// Starts the audio library and opens the device in the background (loading
// the sound server's client can take 100 ms and more); the calls below do
// not wait for it, but speaker_available does. Standard error should already
// point away from the terminal: the start does not touch it. Call from the
// thread that makes the other speaker calls (or under the same lock).
void speaker_start();
// speaker_start, then waits for it (standard error silenced meanwhile):
// false, and silence, when there is no output.
bool speaker_open();
// Stops the stream at once (nothing buffered plays on) and closes the device.
// A start that hangs is waited for at most a second and then left alone.
void speaker_close();
// True while tones really reach an output. Waits for a start under way, at
// most 2 s (false after that, while it goes on).
bool speaker_available();
// A short name of the output in use (the audio driver's), or "" when silent.
const char* speaker_output_name();

// How many tone changes reached the stream after their sample had been made
// (and were played at once instead): 0 when the latency covers the device.
uint64_t speaker_late_changes();

// Without an output (none at the start, the server gone, the device failed)
// the first tone_on after a wait for a key (speaker_idle) starts the audio
// library afresh in the background, one attempt at a time; the tones after
// it sound once it has succeeded, so sound comes back with the server.
void speaker_tone_on(uint16_t hz);
void speaker_tone_off();

// The program is about to wait for a key (this also allows the next retry,
// see tone_on). A running stream costs the sound
// server and us wake-ups many times a second even when silent, so once the
// last silence has been heard the device is closed; the next tone_on opens it
// again (a few milliseconds) before it stamps its change.
void speaker_idle();

// Async-signal-safe: silences the tone from the device's next buffer on and
// drops the changes still queued; later tone_on calls sound again. For
// Ctrl-C, Ctrl-Z, SIGTERM and every other way out, call it first. What the
// device has buffered already (a few tens of milliseconds) still plays; a
// handler that is about to stop the process can wait speaker_drain_ns()
// with clock_nanosleep (also async-signal-safe) for the silence to be heard.
void speaker_silence_now();
uint64_t speaker_drain_ns();
