// What the speaker sounds through: one small interface with two outputs, our
// own PulseAudio-protocol stream (pulse_output.h) and SDL2's audio
// (sdl_output.h). The speaker chooses one when it starts and keeps the
// policy (when to open, run, pause, retry); an output only does what it is
// told.
//
// An output is opened paused (or, for a play that follows at once, ready
// to play from the first sample written), runs when told, and pauses again
// when the program waits for a key: paused, it costs no wake-ups, and running again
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

// What an output plays, on the output's own thread (or under its lock).
class SampleSource {
public:
    // The next count mono float samples, asked for at now_ns, while
    // `behind` samples written before them are still to be heard.
    virtual void fill(float* out, std::size_t count, uint64_t now_ns, int64_t behind) = 0;
    // How many of the next `wanted` samples are known already: an output
    // that may write less than it is asked for writes no more than these,
    // unless it would run dry.
    virtual std::size_t known(std::size_t wanted) const = 0;

protected:
    ~SampleSource() = default;
};

struct OutputShape {
    int rate = 48000;
    // How far ahead of what is heard a change must be posted: covers what
    // the output buffers, the time until its next request and how late its
    // thread may come.
    double lead_ms = 0;
    // How long after its stamp the last change has surely been heard.
    double drain_ms = 0;
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // A short name ("pulse", or SDL's driver).
    virtual const char* name() const = 0;
    // Reaches the server or the device; the stream is paused, unless
    // `paused` is false: then it plays from the first sample that run()
    // writes, without the server's resumption of a paused stream first
    // (where a server has no such thing, the output may open paused
    // anyway). May block.
    virtual bool open(SampleSource& source, bool paused) = 0;
    virtual OutputShape shape() const = 0;
    // How much longer than shape().drain_ms the last change may take to be
    // heard, as the output learns once it is open (a device whose own delay
    // is fixed, and longer than the output asked for): 0 until then. Safe
    // from any thread.
    virtual double later_drain_ms() const { return 0; }
    // Runs from paused, afresh: what it held before is dropped.
    virtual bool run() = 0;
    virtual void pause() = 0;
    // Writes what the source knows now where the output held back for it
    // (nothing to do for one that fills whole buffers).
    virtual void top_up() {}
    // The server went away or the device failed.
    virtual bool lost() const = 0;
    virtual void close() = 0;
};
