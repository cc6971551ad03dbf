#include "sound/tone_stream.h"

#include <algorithm>

ToneStream::ToneStream(double sample_rate, double latency_ms)
    : generator_(sample_rate), clock_(sample_rate, latency_ms) {}

bool ToneStream::post(uint64_t at_ns, uint16_t hz) {
    uint32_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) >= QUEUE) return false;
    queue_[tail & (QUEUE - 1)] = {at_ns, hz, silence_generation_.load(std::memory_order_acquire)};
    tail_.store(tail + 1, std::memory_order_release);
    return true;
}

void ToneStream::silence_now() { silence_generation_.fetch_add(1, std::memory_order_acq_rel); }

void ToneStream::fill(float* out, std::size_t count, uint64_t now_ns) {
    uint32_t generation = silence_generation_.load(std::memory_order_acquire);
    if (generation != seen_generation_) {
        seen_generation_ = generation;
        generator_.set_tone(0);
        last_event_ns_ = now_ns;
        any_event_ = true;
    }
    bool quiet = generator_.silent() && head_.load(std::memory_order_relaxed) == tail_.load(std::memory_order_acquire) &&
                 (!any_event_ || now_ns - last_event_ns_ >= QUIET_NS);
    clock_.on_request(now_ns, position_, quiet);

    const int64_t end = position_ + static_cast<int64_t>(count);
    std::size_t done = 0;
    for (;;) {
        uint32_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) break;
        const Event& event = queue_[head & (QUEUE - 1)];
        if (event.generation != generation) {  // posted before a silence_now()
            head_.store(head + 1, std::memory_order_release);
            continue;
        }
        int64_t at = clock_.sample_at(event.at_ns);
        if (at >= end) break;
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
        generator_.set_tone(event.hz);
        last_event_sample_ = at;
        last_event_ns_ = now_ns;
        any_event_ = true;
        head_.store(head + 1, std::memory_order_release);
    }
    generator_.render(out + done, count - done);
    seen_tail_ = tail_.load(std::memory_order_acquire);
    position_ = end;
    made_.store(position_, std::memory_order_relaxed);
}
