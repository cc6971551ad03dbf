// Where on an audio stream a moment of the monotonic clock falls.
//
// The device asks for its samples from its own thread, at times that jitter
// and come in bursts, and the sound server's buffering wanders. Each request
// says "sample `first` is being made now"; the largest offset of sample count
// over elapsed time in the last second or so (the earliest requests) shows
// where the stream stands. While the stream is quiet the mapping takes that
// offset at once. While tones play it holds still, so note lengths are exact,
// unless the offset leaves a band around it: when requests come more than
// AHEAD_MS early (the device's clock runs fast, events would soon be late) or
// more than BEHIND_MS late (it runs slow, the delay grows), the mapping
// follows gently, at most SLEW_PPM. After a stall (the process was stopped,
// the device hung) or a jump beyond JUMP_MS it starts afresh. A fixed
// latency on top keeps every event ahead of the samples already made.
#pragma once

#include <cstdint>

class StreamClock {
public:
    static constexpr double SLEW_PPM = 1000;  // while sounding
    static constexpr double AHEAD_MS = 4;
    static constexpr double BEHIND_MS = 20;
    static constexpr uint64_t BUCKET_NS = 500'000'000;
    static constexpr uint64_t STALL_NS = 100'000'000;
    static constexpr double JUMP_MS = 40;

    StreamClock(double sample_rate, double latency_ms);

    // The device asks, at now_ns, for samples from `first` on. quiet: nothing
    // sounds or has sounded lately, so the mapping may move at once.
    void on_request(uint64_t now_ns, int64_t first, bool quiet);

    // The next request starts the mapping afresh (the device was paused).
    void restart() { ready_ = false; }
    bool ready() const { return ready_; }
    // The stream sample at which an event stamped at_ns is heard.
    int64_t sample_at(uint64_t at_ns) const;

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
    bool following_ = false;   // moving back towards the offset seen
};
