// What the speaker sounds through: one small interface with two outputs, our
// own PulseAudio-protocol stream (pulse_output.h) and SDL2's audio
// (sdl_output.h). The speaker chooses one when it starts and keeps the
// policy (when to open, run, pause, retry); an output only does what it is
// told.
//
// An output is opened paused, runs when told, and pauses again when the
// program waits for a key: paused, it costs no wake-ups, and running again
// takes no more than a round trip to the server (or opening the device
// anew, where pausing closed it). While it runs, its own thread calls the
// source for the samples; never while it is paused or closed.
//
// open and close run on whichever thread owns the output at the time (the
// speaker's start thread, or the program's thread under the speaker's lock);
// the other calls only on the latter.
#pragma once

#include <cstddef>
#include <cstdint>

// What an output plays: it fills the next count mono float samples, asked
// for at now_ns, on the output's own thread.
class SampleSource {
public:
    virtual void fill(float* out, std::size_t count, uint64_t now_ns) = 0;

protected:
    ~SampleSource() = default;
};

struct OutputShape {
    int rate = 48000;
    // How much the output asks for at a time once it runs (its first
    // request after running may be larger: the buffer filled at once).
    int64_t request_samples = 0;
    // How much further ahead its steady requests stand than the first one
    // after running suggests (the server's own buffer, filled at once as
    // the stream starts).
    int64_t start_samples = 0;
    // Beyond the place of a request, how far behind its stamp a change is
    // heard: covers the time until the next request and how late the
    // output's thread may come.
    double lead_ms = 0;
    // How long what it has buffered plays on after a change.
    double drain_ms = 0;
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // A short name ("pulse", or SDL's driver).
    virtual const char* name() const = 0;
    // Reaches the server or the device; the stream is paused. May block.
    virtual bool open(SampleSource& source) = 0;
    virtual OutputShape shape() const = 0;
    // Runs from paused, afresh: what it held before is dropped.
    virtual bool run() = 0;
    virtual void pause() = 0;
    // The server went away or the device failed.
    virtual bool lost() const = 0;
    virtual void close() = 0;
};
