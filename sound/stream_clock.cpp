/*
 * Keeps a straight line from clock time to stream sample, with a fixed slope of rate_ and a
 * movable offset_. on_request measures each request against the line and shifts offset_; sample_at
 * only reads it, so a request must have come first.
 */
#include "sound/stream_clock.h"

#include <algorithm>
#include <cmath>

StreamClock::StreamClock(double sample_rate, double latency_ms)
    : rate_(sample_rate), latency_(latency_ms * sample_rate / 1000) {}

double StreamClock::offset_of(uint64_t now_ns, int64_t first) const {
    // The unsigned difference wraps for a time before the epoch, and the signed cast turns it back
    // into a small negative one.
    double elapsed = static_cast<double>(static_cast<int64_t>(now_ns - epoch_ns_)) / 1e9;
    return static_cast<double>(first) - rate_ * elapsed;
}

void StreamClock::on_request(uint64_t now_ns, int64_t first, bool quiet) {
    if (!ready_) epoch_ns_ = now_ns;
    if (ready_ && now_ns < last_ns_) now_ns = last_ns_;  // never backwards
    double offset = offset_of(now_ns, first);
    if (!ready_ || now_ns - last_ns_ > STALL_NS) {
        // A fresh start: what came before says nothing about the stream now.
        ready_ = true;
        bucket_start_ns_ = now_ns;
        bucket_max_ = previous_max_ = offset_ = offset;
        last_ns_ = now_ns;
        return;
    }
    // Two buckets let an early peak count for at least half a second, then drop out.
    if (now_ns - bucket_start_ns_ >= BUCKET_NS) {
        previous_max_ = bucket_max_;
        bucket_max_ = offset;
        bucket_start_ns_ = now_ns;
    } else {
        bucket_max_ = std::max(bucket_max_, offset);
    }
    double target = std::max(bucket_max_, previous_max_);
    double gap = target - offset_;
    const double ms = rate_ / 1000;
    if (quiet || std::fabs(gap) > JUMP_MS * ms) {
        offset_ = target;
        following_ = false;
    } else {
        if (gap > AHEAD_MS * ms || gap < -BEHIND_MS * ms) following_ = true;
        if (following_) {
            // Back to a little behind the earliest requests (a little more
            // margin than the latency alone), then hold again.
            double aim = target + AHEAD_MS * ms / 2;
            // At 48 kHz with requests 10 ms apart, a step is at most 0.48 samples. Following goes
            // on until the aim is within one sample, not merely until the gap is back in the band.
            double step = SLEW_PPM * 1e-6 * rate_ * static_cast<double>(now_ns - last_ns_) / 1e9;
            offset_ += std::clamp(aim - offset_, -step, step);
            if (std::fabs(aim - offset_) < 1) following_ = false;
        }
    }
    last_ns_ = now_ns;
}

int64_t StreamClock::sample_at(uint64_t at_ns) const {
    double elapsed = static_cast<double>(static_cast<int64_t>(at_ns - epoch_ns_)) / 1e9;
    return std::llround(rate_ * elapsed + offset_ + latency_);
}
