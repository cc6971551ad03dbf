// The speaker of the real programs: a band-limited square wave on a sound
// output (our own stream on a PulseAudio or PipeWire server, else SDL2's
// audio; sound/audio_output.h). Without an output, or when it fails, it stays
// silent and the program goes on with the same timing.
//
// The policy: the output is started in the background when the program
// starts; between plays it is paused, costing us nothing but ready to run
// at once; the first tone of a play runs it. A minute without a key or a
// tone lets it go (the server renders for a paused stream too), and the
// next key starts it again. A play's first tone waits for the output when
// it is not ready yet (still starting, or started again after the server
// went away or appeared, or after a key), at most READY_WAIT_NS, and the pause
// chain starts from when it is: the first note is heard whole, and every
// later one in its place. An output that is not ready by then leaves that
// play silent, with its usual timing.
//
// Tone changes are stamped with clock_event_ns() (console/clock.h) and are
// heard at the sample their stamp maps to. While the output runs, the
// pause chain keeps to the stream's own time (its samples), standing the
// stream's lead ahead of what is heard: the play starts on the first sample
// the server takes and the program runs ahead to that lead in its first
// steps, and however the sound card's clock runs against the system's,
// every onset stays where the song puts it in samples.
//
// Every call is safe from any thread (one lock inside, never held while
// the output starts); speaker_silence_now is also async-signal-safe.
// Nothing of the audio libraries reaches the terminal through these calls:
// their log output is dropped. They may still write to standard error from
// their own threads when a device fails, so a host that shows a full screen
// should keep fd 2 off the terminal meanwhile.
#pragma once

#include <cstdint>

constexpr uint64_t READY_WAIT_NS = 500'000'000;

// How the output is opened: paused until a play asks for it (the editor),
// or ready for a play that follows at once (--play), which the server then
// starts sooner.
enum class SpeakerStart { paused, play_follows };

// Starts the output in the background (loading the sound server's client,
// connecting, opening the stream); the calls below do not wait for it
// unless a tone needs it. A start made again later (the server gone, or
// the output let go while idle) opens it the same way. Standard error
// should already point away from the terminal.
void speaker_start(SpeakerStart how = SpeakerStart::paused);
// speaker_start, then waits for it (standard error silenced meanwhile):
// false, and silence, when there is no output.
bool speaker_open();
// Stops the output at once (nothing buffered plays on) and closes it. A
// start that hangs is waited for at most a second and then left alone.
void speaker_close();
// True while tones reach an output, or while the start is still under way
// (it does not wait for it: the title shows at once).
bool speaker_available();
// A short name of the output in use ("pulse", SDL's driver), or "".
const char* speaker_output_name();

// How many tone changes reached the stream after their sample had been made
// (and were played at once instead): 0 when the lead covers the output.
uint64_t speaker_late_changes();

// When a moment of the chain's clock (console/clock.h) is heard, on the
// monotonic clock: while a stream runs, the program stands its lead ahead
// of what is heard; otherwise the moment itself.
uint64_t speaker_heard_at_ns(uint64_t chain_ns);

void speaker_tone_on(uint16_t hz);
void speaker_tone_off();

// The program is about to wait for a key: once the last silence has been
// heard the output pauses (a running stream wakes us and the server many
// times a second even when silent). Returns how many nanoseconds from now
// to call it again for that (0: no need). Also allows the next play to
// start the output afresh where there is none.
// A minute after the last key or tone it lets the output go (a paused
// stream still costs the sound server), and the next speaker_key starts it
// again.
uint64_t speaker_idle();
// A key has come: the output let go while idle is started again, in the
// background, so that it is ready, or nearly, when a play asks for it.
void speaker_key();

// Silences the tone from the output's next buffer on and drops the changes
// still queued; later tone_on calls sound again. For Ctrl-C, Ctrl-Z, SIGTERM
// and every other way out, call it first. What the output has buffered
// already (a few tens of milliseconds) still plays; a handler that is about
// to stop the process can wait speaker_drain_ns() with clock_nanosleep
// (also async-signal-safe) for the silence to be heard.
void speaker_silence_now();
uint64_t speaker_drain_ns();
