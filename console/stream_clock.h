// Where on an audio stream a moment of the monotonic clock falls.
//
// The device asks for its samples from its own thread, at times that jitter
// and come in bursts, on a clock that drifts against ours. Each request says
// "sample `first` is being made now"; the earliest such pairs (the largest
// offset of sample count over elapsed time) show where the stream really
// stands. The mapping follows their maximum over the last second or so, and
// it moves only gently while a tone plays (a slew limit, so note lengths
// stretch by at most SLEW_PPM); when the stream is quiet, after a stall (the
// process was stopped, the device hung) or after a big jump it follows at
// once. A fixed latency on top keeps every event ahead of the samples
// already made.
#pragma once

#include <cstdint>

class StreamClock {
public:
    static constexpr double SLEW_PPM = 1000;     // while sounding
    static constexpr uint64_t BUCKET_NS = 500'000'000;
    static constexpr uint64_t STALL_NS = 100'000'000;
    static constexpr double JUMP_MS = 20;

    StreamClock(double sample_rate, double latency_ms);

    // The device asks, at now_ns, for samples from `first` on. quiet: nothing
    // sounds or has sounded lately, so the mapping may move at once.
    void on_request(uint64_t now_ns, int64_t first, bool quiet);

    bool ready() const { return ready_; }
    // The stream sample at which an event stamped at_ns is heard.
    int64_t sample_at(uint64_t at_ns) const;
    double latency_samples() const { return latency_; }

private:
    double offset_of(uint64_t now_ns, int64_t first) const;

    double rate_;
    double latency_;
    bool ready_ = false;
    uint64_t epoch_ns_ = 0;
    uint64_t last_ns_ = 0;
    uint64_t bucket_start_ns_ = 0;
    double bucket_max_ = 0;    // largest offset in the current bucket
    double previous_max_ = 0;  // and in the one before
    double offset_ = 0;        // in force: sample = rate * t + offset_ + latency_
};
