#include "sound/tone_stream.h"

#include <algorithm>
#include <cmath>

ToneStream::ToneStream(double sample_rate, double lead_ms)
    : generator_(sample_rate), clock_(sample_rate, lead_ms), rate_(sample_rate) {}

void ToneStream::reset(double sample_rate, double lead_ms) {
    head_.store(0, std::memory_order_relaxed);
    tail_.store(0, std::memory_order_relaxed);
    for (Event& event : queue_) event.change.store(TAKEN, std::memory_order_relaxed);
    restart_.store(false, std::memory_order_relaxed);
    start_ns_.store(0, std::memory_order_relaxed);
    horizon_ns_.store(0, std::memory_order_relaxed);
    started_.store(false, std::memory_order_relaxed);
    time_offset_ns_.store(0, std::memory_order_relaxed);
    posted_at_ns_ = 0;
    posted_change_ = TAKEN;
    generator_ = ToneGenerator(sample_rate);
    clock_ = StreamClock(sample_rate, lead_ms);
    rate_ = sample_rate;
    seen_generation_ = silence_generation_.load(std::memory_order_acquire);
    seen_tail_ = 0;
    position_ = 0;
    last_event_sample_ = 0;
    late_.store(0, std::memory_order_relaxed);
    made_.store(0, std::memory_order_release);
}

void ToneStream::post(uint64_t at_ns, uint16_t hz) {
    const uint64_t change = pack(silence_generation_.load(std::memory_order_acquire), hz);
    for (;;) {
        uint32_t tail = tail_.load(std::memory_order_relaxed);
        bool full = tail - head_.load(std::memory_order_acquire) >= QUEUE;
        bool same_sample = at_ns >= posted_at_ns_ && at_ns - posted_at_ns_ < SAME_SAMPLE_NS;
        if (tail != 0 && (same_sample || full)) {
            // Replace the newest event unless the device has taken it.
            uint64_t expected = posted_change_;
            if (queue_[(tail - 1) & (QUEUE - 1)].change.compare_exchange_strong(expected, change,
                                                                                std::memory_order_acq_rel)) {
                posted_change_ = change;
                return;
            }
            // Taken: the device is moving the head past it just now, so
            // there is room, or soon will be.
            if (full) continue;
        }
        Event& event = queue_[tail & (QUEUE - 1)];
        event.at_ns = at_ns;
        event.change.store(change, std::memory_order_relaxed);
        tail_.store(tail + 1, std::memory_order_release);
        posted_at_ns_ = at_ns;
        posted_change_ = change;
        return;
    }
}

void ToneStream::silence_now() { silence_generation_.fetch_add(1, std::memory_order_acq_rel); }

std::size_t ToneStream::known(std::size_t wanted) const {
    const uint64_t horizon = horizon_ns_.load(std::memory_order_acquire);
    if (horizon == 0) return wanted;
    int64_t until;  // the horizon's sample
    if (restart_.load(std::memory_order_acquire) || !clock_.ready()) {
        // The run starts at the next fill, its start time on this sample.
        const uint64_t start = start_ns_.load(std::memory_order_relaxed);
        if (start == 0) return wanted;
        const int64_t after = static_cast<int64_t>(horizon - start);
        until = position_ + static_cast<int64_t>(static_cast<double>(after) * rate_ / 1e9);
    } else {
        until = clock_.sample_at(horizon);
    }
    if (until <= position_) return 0;
    return std::min(wanted, static_cast<std::size_t>(until - position_));
}

void ToneStream::fill(float* out, std::size_t count, uint64_t now_ns, int64_t behind) {
    uint32_t generation = silence_generation_.load(std::memory_order_acquire);
    if (generation != seen_generation_) {
        seen_generation_ = generation;
        generator_.set_tone(0);
    }
    if (restart_.exchange(false, std::memory_order_acq_rel)) clock_.restart(start_ns_.load(std::memory_order_relaxed));
    clock_.on_request(now_ns, position_, position_ - behind);
    time_offset_ns_.store(clock_.time_offset_ns(), std::memory_order_release);
    started_.store(true, std::memory_order_release);

    const int64_t end = position_ + static_cast<int64_t>(count);
    std::size_t done = 0;
    for (;;) {
        uint32_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) break;
        Event& event = queue_[head & (QUEUE - 1)];
        int64_t at = clock_.sample_at(event.at_ns);
        // One posted before a silence_now() is dropped at once; any other
        // waits for its sample.
        const bool stale = generation_of(event.change.load(std::memory_order_acquire)) != generation;
        if (!stale && at >= end) break;
        // Taken now: from here on the program's thread queues a new event
        // rather than changing this one.
        const uint64_t change = event.change.exchange(TAKEN, std::memory_order_acq_rel);
        if (generation_of(change) != generation) {
            head_.store(head + 1, std::memory_order_release);
            continue;
        }
        at = std::min(at, end - 1);  // replaced by a current one just now
        int64_t earliest = std::max(position_ + static_cast<int64_t>(done), last_event_sample_);
        if (at < earliest) {
            // Late: posted after its sample was made. (One that waited
            // here for its time may slip a sample or two into the past when
            // the mapping slews; that is not lateness.)
            bool waited = static_cast<int32_t>(seen_tail_ - head) > 0;
            if (at < position_ && !waited) late_.fetch_add(1, std::memory_order_relaxed);
            at = earliest;
        }
        std::size_t upto = static_cast<std::size_t>(at - position_);
        if (upto > done) {
            generator_.render(out + done, upto - done);
            done = upto;
        }
        generator_.set_tone(static_cast<uint16_t>(change & 0xFFFF));
        last_event_sample_ = at;
        head_.store(head + 1, std::memory_order_release);
    }
    generator_.render(out + done, count - done);
    seen_tail_ = tail_.load(std::memory_order_acquire);
    position_ = end;
    made_.store(position_, std::memory_order_relaxed);
}
