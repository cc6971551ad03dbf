// Where on an audio stream a moment falls, and the stream's own time.
//
// The device asks for its samples from its own thread, at times that jitter
// and come in bursts. Each request says "sample `heard` is being heard now"
// (the first sample asked for, less what is written and not yet heard); the
// largest offset of that over elapsed time in the last second or so (the
// earliest requests) shows where the stream stands. The tracked mapping
// holds still within a band around it and follows gently, at most SLEW_PPM,
// when requests come more than AHEAD_MS early (the device's clock runs
// fast) or BEHIND_MS late (it runs slow).
//
// Events are placed by a second mapping, fixed for the whole run of the
// stream: a timeline at the nominal rate, so that their distances in samples
// are exactly their distances in time. The program keeps in step with the
// stream by waiting on the stream's time (time_offset_ns): the time whose
// sample is heard one lead from now, on the tracked mapping. However the
// device's clock runs, the program's pauses end by its samples and every
// event lands on its own sample.
//
// A run starts afresh on its first request: at a start time given, which
// then falls on the first sample asked for (heard at once), or, without
// one, one lead after that request. After a stall (the process was stopped, the
// device hung) or a jump beyond JUMP_MS the tracking starts afresh and the
// timeline moves with it.
#pragma once

#include <cstdint>

class StreamClock {
public:
    static constexpr double SLEW_PPM = 1000;
    static constexpr double AHEAD_MS = 4;
    static constexpr double BEHIND_MS = 20;
    static constexpr uint64_t BUCKET_NS = 500'000'000;
    static constexpr uint64_t STALL_NS = 100'000'000;
    static constexpr double JUMP_MS = 40;

    StreamClock(double sample_rate, double lead_ms);

    // The device asks at now_ns for samples from `first` on, while `heard`
    // (first less what it has buffered) is heard.
    void on_request(uint64_t now_ns, int64_t first, int64_t heard);

    // The next request starts a run; at start_ns where given (not 0).
    void restart(uint64_t start_ns = 0) {
        ready_ = false;
        start_ns_ = start_ns;
    }
    bool ready() const { return ready_; }
    // The stream sample at which an event stamped at_ns is heard.
    int64_t sample_at(uint64_t at_ns) const;
    // The stream's time less the monotonic clock's, now: an event stamped
    // with the monotonic time plus this lands one lead after what is heard.
    int64_t time_offset_ns() const;

private:
    double offset_of(uint64_t now_ns, int64_t heard) const;
    void start(uint64_t now_ns, int64_t first, double offset);

    double rate_;
    double lead_;
    bool ready_ = false;
    uint64_t start_ns_ = 0;
    uint64_t epoch_ns_ = 0;
    uint64_t last_ns_ = 0;
    uint64_t bucket_start_ns_ = 0;
    double bucket_max_ = 0;    // largest offset in the current bucket
    double previous_max_ = 0;  // and in the one before
    double offset_ = 0;        // tracked: heard = rate * t + offset_
    double origin_ = 0;        // events: sample = rate * t + origin_
    bool following_ = false;   // moving back towards the offset seen
};
