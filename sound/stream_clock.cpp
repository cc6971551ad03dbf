/*
 * Turns each request into an offset, heard less rate times elapsed time, and keeps two lines of
 * that slope: offset_ for what is heard, origin_ for where events fall. The first on_request after
 * a restart sets the epoch and both lines, which sample_at and time_offset_ns then read. Slow
 * drift moves offset_ alone; stalls and jumps move both equally, so the stream's time does not
 * leap.
 */
#include "sound/stream_clock.h"

#include <algorithm>
#include <cmath>

StreamClock::StreamClock(double sample_rate, double lead_ms) : rate_(sample_rate), lead_(lead_ms * sample_rate / 1000) {}

double StreamClock::offset_of(uint64_t now_ns, int64_t heard) const {
    double elapsed = static_cast<double>(static_cast<int64_t>(now_ns - epoch_ns_)) / 1e9;
    return static_cast<double>(heard) - rate_ * elapsed;
}

void StreamClock::start(uint64_t now_ns, int64_t first, double offset) {
    ready_ = true;
    bucket_start_ns_ = now_ns;
    last_ns_ = now_ns;
    bucket_max_ = previous_max_ = offset_ = offset;
    following_ = false;
    if (start_ns_ != 0) {
        // The start time on the first sample asked for.
        const double before = static_cast<double>(static_cast<int64_t>(start_ns_ - epoch_ns_)) / 1e9;
        // At 48000 Hz, a start 10 ms before the epoch with first 0 gives origin_ 480, and
        // sample_at(start_ns_) is 0.
        origin_ = static_cast<double>(first) - rate_ * before;
    } else {
        origin_ = offset + lead_;
    }
}

void StreamClock::on_request(uint64_t now_ns, int64_t first, int64_t heard) {
    if (!ready_) {
        epoch_ns_ = now_ns;
        start(now_ns, first, offset_of(now_ns, heard));
        return;
    }
    if (now_ns < last_ns_) now_ns = last_ns_;  // never backwards
    double offset = offset_of(now_ns, heard);
    const double ms = rate_ / 1000;
    if (now_ns - last_ns_ > STALL_NS) {
        // A fresh start of the tracking; the timeline moves with it, so
        // the stream's time goes on from where it was.
        double moved = offset - offset_;
        origin_ += moved;
        bucket_start_ns_ = now_ns;
        bucket_max_ = previous_max_ = offset_ = offset;
        following_ = false;
        last_ns_ = now_ns;
        return;
    }
    if (now_ns - bucket_start_ns_ >= BUCKET_NS) {
        previous_max_ = bucket_max_;
        bucket_max_ = offset;
        bucket_start_ns_ = now_ns;
    } else {
        bucket_max_ = std::max(bucket_max_, offset);
    }
    // Taking both buckets keeps a bucket that has just begun, perhaps with a late request, from
    // pulling the target down.
    double target = std::max(bucket_max_, previous_max_);
    double gap = target - offset_;
    if (std::fabs(gap) > JUMP_MS * ms) {
        origin_ += gap;
        offset_ = target;
        following_ = false;
    } else {
        if (gap > AHEAD_MS * ms || gap < -BEHIND_MS * ms) following_ = true;
        if (following_) {
            // Back to a little behind the earliest requests (a little more
            // margin than the lead alone), then hold again.
            double aim = target + AHEAD_MS * ms / 2;
            // The step grows with the time since the last request: 10 ms at 48000 Hz allows 0.48
            // samples.
            double step = SLEW_PPM * 1e-6 * rate_ * static_cast<double>(now_ns - last_ns_) / 1e9;
            offset_ += std::clamp(aim - offset_, -step, step);
            if (std::fabs(aim - offset_) < 1) following_ = false;
        }
    }
    last_ns_ = now_ns;
}

int64_t StreamClock::sample_at(uint64_t at_ns) const {
    double elapsed = static_cast<double>(static_cast<int64_t>(at_ns - epoch_ns_)) / 1e9;
    return std::llround(rate_ * elapsed + origin_);
}

int64_t StreamClock::time_offset_ns() const {
    if (!ready_) return 0;
    // Zero after a start without a given time, as origin_ is then offset_ + lead_; 48 samples of
    // drift at 48000 Hz make it 1 ms.
    return std::llround((offset_ + lead_ - origin_) / rate_ * 1e9);
}
