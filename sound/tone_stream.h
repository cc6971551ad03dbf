// The speaker's stream: tone changes stamped on the monotonic clock, queued
// by the program's thread and played by the audio device's thread at the
// sample their stamp maps to (StreamClock), so the rhythm of the calls is the
// rhythm of the sound whatever the device's buffer size.
//
// No change is ever refused or lost. A change due within a sample of the one
// posted before it (a run of zero-length notes gives thousands with the same
// stamp) replaces that one while the device has not taken it yet, so only
// the last is heard, as it would be anyway. The queue holds what the latency
// window can hold at one change a sample apart; should the device stop taking
// changes, a full queue makes each new change replace the newest queued one,
// which again keeps what is heard last.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "sound/audio_output.h"
#include "sound/stream_clock.h"
#include "sound/tone_generator.h"

class ToneStream final : public SampleSource {
public:
    // lead_ms: how far ahead of what is heard the program stands when it
    // keeps to the stream's time (StreamClock): it must cover what the
    // device buffers, the time to its next request and how late its thread
    // may come, or events arrive late (and are played at once).
    ToneStream(double sample_rate, double lead_ms);

    // Afresh for another device, the queue emptied. Only while no device
    // thread calls fill; silence_now() may still come from anywhere.
    void reset(double sample_rate, double lead_ms);
    // The device starts again after a pause: its next fill starts a run,
    // with start_ns (when not 0) on its first sample. From any thread.
    void restart(uint64_t start_ns = 0) {
        start_ns_.store(start_ns, std::memory_order_relaxed);
        started_.store(false, std::memory_order_relaxed);
        restart_.store(true, std::memory_order_release);
    }
    // Everything stamped before at_ns has been posted (the program pauses
    // until then): samples up to its sample may be made. 0: no limit.
    // True when that is further than before.
    bool set_horizon(uint64_t at_ns) {
        const uint64_t before = horizon_ns_.exchange(at_ns, std::memory_order_acq_rel);
        return at_ns == 0 || (before != 0 && at_ns > before);
    }

    // The program's thread.
    void post(uint64_t at_ns, uint16_t hz);
    // Silence from the next buffer on, dropping every change still queued.
    // Async-signal-safe: only an atomic increment.
    void silence_now();

    // The device's thread: the next count samples, asked for at now_ns,
    // with `behind` samples written before them not heard yet.
    void fill(float* out, std::size_t count, uint64_t now_ns, int64_t behind) override;
    // How many of the next `wanted` samples can be made before the horizon.
    std::size_t known(std::size_t wanted) const override;

    // What the device's thread has seen (read from any thread).
    uint64_t late_events() const { return late_.load(std::memory_order_relaxed); }
    int64_t samples_made() const { return made_.load(std::memory_order_relaxed); }
    // The run has had its first fill: time_offset_ns() holds.
    bool started() const { return started_.load(std::memory_order_acquire); }
    // The stream's time less the monotonic clock's (StreamClock).
    int64_t time_offset_ns() const { return time_offset_ns_.load(std::memory_order_acquire); }
    const StreamClock& clock() const { return clock_; }

private:
    // What a change does, packed so that the program's thread can replace it
    // and the device's thread take it, each in one atomic step: the silence
    // count (silence_now() calls) when posted, and the frequency.
    static constexpr uint64_t TAKEN = ~uint64_t{0};
    static uint64_t pack(uint32_t generation, uint16_t hz) { return uint64_t{generation} << 16 | hz; }
    static uint32_t generation_of(uint64_t change) { return static_cast<uint32_t>(change >> 16); }
    struct Event {
        uint64_t at_ns;  // set before the event is published, never changed
        std::atomic<uint64_t> change;
    };
    static constexpr uint32_t QUEUE = 1024;  // a power of two
    // Changes closer than this to the one before (less than a sample at any
    // rate in use) replace it.
    static constexpr uint64_t SAME_SAMPLE_NS = 10'000;

    Event queue_[QUEUE];
    std::atomic<uint32_t> head_{0};  // next to read (device thread)
    std::atomic<uint32_t> tail_{0};  // next to write (program thread)
    std::atomic<uint32_t> silence_generation_{0};
    std::atomic<bool> restart_{false};
    std::atomic<uint64_t> start_ns_{0};
    std::atomic<uint64_t> horizon_ns_{0};
    std::atomic<bool> started_{false};
    std::atomic<int64_t> time_offset_ns_{0};
    static_assert(std::atomic<uint32_t>::is_always_lock_free);
    static_assert(std::atomic<uint64_t>::is_always_lock_free);
    // The program thread's own: the last event it published and its change.
    uint64_t posted_at_ns_ = 0;
    uint64_t posted_change_ = TAKEN;

    ToneGenerator generator_;
    StreamClock clock_;
    uint32_t seen_generation_ = 0;
    uint32_t seen_tail_ = 0;      // events before it were already queued at the last fill
    int64_t position_ = 0;        // samples made
    int64_t last_event_sample_ = 0;
    double rate_;
    std::atomic<uint64_t> late_{0};
    std::atomic<int64_t> made_{0};
};
