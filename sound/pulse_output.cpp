#include "sound/pulse_output.h"

#if ZIMBELA_PULSE

#include <algorithm>
#include <atomic>
#include <iterator>

#include "console/clock.h"
#include "sound/output_priority.h"
#include "sound/pulse_library.h"
#include "sound/sound_server.h"

namespace {

PulseLibrary pa;

constexpr int RATE = 48000;
// What is written and not yet heard, the server's own buffer included
// (ADJUST_LATENCY), and how much the server asks for at a time. A smaller
// total silences a stopped play sooner; a smaller refill wakes us and the
// server more often.
constexpr double TOTAL_MS = 30;
// Where the output's threads may not run at a raised priority (a user
// without the right to it), busy programs hold them up as long as any
// other: twice the buffer, twice as long before the stream runs dry. It
// costs only a later silence when a play is stopped: a play starts on the
// first sample written whatever the buffer.
constexpr double UNRAISED_TOTAL_MS = 60;
// Beyond one refill: how late libpulse's thread may answer a request, and
// the program's thread wake from a pause, on a busy machine.
constexpr double MARGIN_MS = 15;
// What is written is kept at least this far ahead of what is heard: one
// refill, until the next request, and how late that may come.
constexpr double FLOOR_MARGIN_MS = 4;

class PulseOutput : public AudioOutput {
public:
    const char* name() const override { return "pulse"; }
    bool open(SampleSource& source, bool paused) override;
    OutputShape shape() const override { return shape_; }
    double later_drain_ms() const override { return later_drain_ms_.load(std::memory_order_relaxed); }
    bool run() override;
    void pause() override;
    void top_up() override;
    bool lost() const override { return failed_.load(std::memory_order_acquire); }
    void close() override;

private:
    static void on_context_state(pa_context* c, void* self);
    static void on_stream_state(pa_stream* s, void* self);
    static void on_write(pa_stream* s, std::size_t nbytes, void* self);
    static void on_flushed(pa_stream* s, int success, void* self);
    static void on_sink_info(pa_context* c, const pa_sink_info* info, int eol, void* self);
    // Makes what the server has asked for, as one request (requested: the
    // server's own, not a top-up).
    void write_requested(pa_stream* s, std::size_t nbytes, bool requested);
    template <typename Ready>
    bool wait_until(Ready ready);
    bool start_loop();
    bool connect_context();
    bool connect_playback(double asked_total_ms, bool paused);
    void settle_shape(double asked_total_ms);
    void ask_sink_delay();

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    SampleSource* source_ = nullptr;
    OutputShape shape_;
    std::atomic<bool> failed_{false};
    // The sink's part of the whole delay as the shape counts it, and how
    // much longer the sink's own delay turned out to be.
    double sink_share_ms_ = 0;
    std::atomic<double> later_drain_ms_{0};
    // Between a run's flush and the server's answer to it, requests are
    // left for the answer: what they asked for is written then, as the
    // first request of the fresh stream. Only libpulse's thread and
    // holders of the loop's lock touch these.
    bool flushing_ = false;
    bool priority_tried_ = false;
    bool playing_ = false;  // something written since the run began
    bool running_ = false;  // between run() and pause(): requests are written
    bool corked_ = false;   // the server holds the stream paused
    bool buffered_ = false;  // something written since the connect or the last flush
    int64_t target_samples_ = 0;  // what the server keeps buffered
    int64_t floor_samples_ = 0;
    uint64_t first_write_ns_ = 0;  // the run's first write
    int64_t first_write_samples_ = 0;
    // Wrote less than the server asked for, waiting for the program.
    std::atomic<bool> holding_{false};
    float samples_[RATE];
};

void PulseOutput::on_context_state(pa_context* c, void* self) {
    auto* out = static_cast<PulseOutput*>(self);
    pa_context_state_t state = pa.pa_context_get_state(c);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) out->failed_.store(true);
    pa.pa_threaded_mainloop_signal(out->loop_, 0);
}

void PulseOutput::on_stream_state(pa_stream* s, void* self) {
    auto* out = static_cast<PulseOutput*>(self);
    pa_stream_state_t state = pa.pa_stream_get_state(s);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) out->failed_.store(true);
    pa.pa_threaded_mainloop_signal(out->loop_, 0);
}

void PulseOutput::write_requested(pa_stream* s, std::size_t nbytes, bool requested) {
    if (!priority_tried_) {
        priority_tried_ = true;
        raise_output_thread_priority();
    }
    const uint64_t now = clock_now_ns();
    const std::size_t asked = nbytes / sizeof(float);
    // What the server still holds: it asks for what brings it back to its
    // target. Its first requests of a run were sent before the run's first
    // write reached it, so until that has played what it holds is counted
    // from that write.
    int64_t behind = std::max<int64_t>(0, target_samples_ - static_cast<int64_t>(asked));
    if (playing_) {
        const auto played = static_cast<int64_t>(static_cast<double>(now - first_write_ns_) * RATE / 1e9);
        behind = std::max(behind, first_write_samples_ - played);
    }
    // No further than the program has told (the play's first tone from its
    // first sample on, as long as it is known); the program tops it up as it
    // goes on. Where that would leave the server less than FLOOR_MS until
    // its next request, the program is late: the tone sounds on that far
    // rather than the stream running dry.
    std::size_t count = source_->known(asked);
    if (playing_ && requested && behind + static_cast<int64_t>(count) < floor_samples_)
        count = std::min(asked, static_cast<std::size_t>(floor_samples_ - behind));
    holding_.store(count < asked, std::memory_order_release);
    do {
        // Beyond a second at once (never, with our buffer sizes), the rest
        // goes as one more request. Even none is shown to the source: the
        // request tells where the stream stands.
        const std::size_t part = std::min(count, std::size(samples_));
        source_->fill(samples_, part, now, behind);
        if (part == 0) return;
        if (pa.pa_stream_write(s, samples_, part * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
        buffered_ = true;
        if (!playing_) {
            first_write_ns_ = now;
            first_write_samples_ = static_cast<int64_t>(part);
        }
        playing_ = true;
        count -= part;
        behind += static_cast<int64_t>(part);
    } while (count > 0);
}

void PulseOutput::on_write(pa_stream* s, std::size_t nbytes, void* self) {
    auto* out = static_cast<PulseOutput*>(self);
    // Paused: nothing is written that the next run would only flush.
    if (out->flushing_ || !out->running_) return;
    out->write_requested(s, nbytes, true);
}

void PulseOutput::on_flushed(pa_stream* s, int, void* self) {
    auto* out = static_cast<PulseOutput*>(self);
    out->flushing_ = false;
    out->buffered_ = false;
    std::size_t writable = pa.pa_stream_writable_size(s);
    if (writable != static_cast<std::size_t>(-1) && writable > 0) out->write_requested(s, writable, true);
}

// Under the loop's lock: waits for the state callbacks until ready() or a
// failure.
template <typename Ready>
bool PulseOutput::wait_until(Ready ready) {
    while (!ready()) {
        if (failed_.load()) return false;
        pa.pa_threaded_mainloop_wait(loop_);
    }
    return true;
}

// Starts libpulse's thread; false (and no loop) where it cannot.
bool PulseOutput::start_loop() {
    loop_ = pa.pa_threaded_mainloop_new();
    if (loop_ == nullptr) return false;
    if (pa.pa_threaded_mainloop_start(loop_) < 0) {
        pa.pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
        return false;
    }
    return true;
}

// Under the loop's lock: the context connected and ready, and the stream
// made on it (not yet connected).
bool PulseOutput::connect_context() {
    context_ = pa.pa_context_new(pa.pa_threaded_mainloop_get_api(loop_), "zimbela");
    if (context_ == nullptr) return false;
    pa.pa_context_set_state_callback(context_, on_context_state, this);
    if (pa.pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        !wait_until([this] { return pa.pa_context_get_state(context_) == PA_CONTEXT_READY; }))
        return false;
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, RATE, 1};
    stream_ = pa.pa_stream_new(context_, "tone", &spec, nullptr);
    return stream_ != nullptr;
}

// Under the loop's lock: the stream connected for playback, paused or
// waiting for its first sample, with the whole delay asked_total_ms, and
// ready.
bool PulseOutput::connect_playback(double asked_total_ms, bool paused) {
    const auto bytes = [](double ms) { return static_cast<uint32_t>(ms * RATE / 1000) * sizeof(float); };
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = bytes(asked_total_ms);
    // Playing from the first sample written: the play's first tone is
    // written as soon as it is known.
    attr.prebuf = sizeof(float);
    attr.minreq = bytes(asked_total_ms / 4);
    attr.fragsize = static_cast<uint32_t>(-1);
    // ADJUST_LATENCY: tlength is the whole delay, the sink's included.
    // START_CORKED: paused until the first play. A stream that is not
    // waits for its first sample (prebuf) and plays it at once: the server
    // starts it sooner than one it resumes, whose first milliseconds a sink
    // that renders ahead may already have passed.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY |
                                                      (paused ? PA_STREAM_START_CORKED : PA_STREAM_NOFLAGS));
    corked_ = paused;
    pa.pa_stream_set_state_callback(stream_, on_stream_state, this);
    pa.pa_stream_set_write_callback(stream_, on_write, this);
    return pa.pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) >= 0 &&
           wait_until([this] { return pa.pa_stream_get_state(stream_) == PA_STREAM_READY; });
}

// Under the loop's lock: the buffer targets and the shape from what the
// server settled on (what was asked, where it does not tell).
void PulseOutput::settle_shape(double asked_total_ms) {
    const double asked_refill_ms = asked_total_ms / 4;
    const pa_buffer_attr* got = pa.pa_stream_get_buffer_attr(stream_);
    const double refill_ms = got ? 1000.0 * got->minreq / sizeof(float) / RATE : asked_refill_ms;
    const double total_ms = got ? 1000.0 * got->tlength / sizeof(float) / RATE : asked_total_ms;
    shape_.rate = RATE;
    target_samples_ = static_cast<int64_t>(total_ms * RATE / 1000);
    floor_samples_ = static_cast<int64_t>((refill_ms + FLOOR_MARGIN_MS) * RATE / 1000);
    shape_.lead_ms = total_ms + refill_ms + MARGIN_MS;
    // The sink's part of the whole delay comes on top of the stream's.
    sink_share_ms_ = std::max(0.0, asked_total_ms - total_ms);
    shape_.drain_ms = shape_.lead_ms + sink_share_ms_ + 5;
}

// Under the loop's lock: asks the server for the sink's own delay, without
// waiting for the answer. A sink that cannot shorten its delay to what the
// stream asked (a pipe, a Bluetooth headset) holds the last changes that
// much longer: a play must not end, nor the stream pause, before they are
// heard.
void PulseOutput::ask_sink_delay() {
    later_drain_ms_.store(0, std::memory_order_relaxed);
    const uint32_t sink = pa.pa_stream_get_device_index(stream_);
    if (sink == PA_INVALID_INDEX) return;
    if (pa_operation* asked = pa.pa_context_get_sink_info_by_index(context_, sink, on_sink_info, this))
        pa.pa_operation_unref(asked);
}

void PulseOutput::on_sink_info(pa_context*, const pa_sink_info* info, int eol, void* self) {
    if (eol != 0 || info == nullptr) return;
    auto* out = static_cast<PulseOutput*>(self);
    // What it settled on for its streams, or its delay now where it has no
    // settled one.
    const double sink_ms = static_cast<double>(std::max(info->configured_latency, info->latency)) / 1000;
    out->later_drain_ms_.store(std::max(0.0, sink_ms - out->sink_share_ms_), std::memory_order_relaxed);
}

bool PulseOutput::open(SampleSource& source, bool paused) {
    close();
    if (!sound_server_in_sight() || !pa.load()) return false;
    failed_.store(false);
    source_ = &source;
    flushing_ = false;
    running_ = false;
    buffered_ = false;
    priority_tried_ = false;
    if (!start_loop()) return false;
    pa.pa_threaded_mainloop_lock(loop_);
    bool ok = connect_context();
    // The start's thread has raised its priority where it may.
    const double asked_total_ms = output_thread_priority_raised() ? TOTAL_MS : UNRAISED_TOTAL_MS;
    ok = ok && connect_playback(asked_total_ms, paused);
    if (ok) {
        settle_shape(asked_total_ms);
        ask_sink_delay();
    }
    pa.pa_threaded_mainloop_unlock(loop_);
    if (!ok) close();
    return ok;
}

bool PulseOutput::run() {
    if (loop_ == nullptr || stream_ == nullptr || lost()) return false;
    pa.pa_threaded_mainloop_lock(loop_);
    playing_ = false;
    running_ = true;
    const bool leftover = buffered_;
    bool ok = true;
    if (leftover) {
        // What an earlier run left is dropped first: the server's answer to
        // the flush asks for the fresh stream's start.
        flushing_ = true;
        pa_operation* flushed = pa.pa_stream_flush(stream_, on_flushed, this);
        if (flushed) pa.pa_operation_unref(flushed);
        else flushing_ = false;
        ok = flushed != nullptr;
    }
    if (corked_) {
        pa_operation* uncorked = pa.pa_stream_cork(stream_, 0, nullptr, nullptr);
        ok = ok && uncorked != nullptr;
        if (uncorked) {
            pa.pa_operation_unref(uncorked);
            corked_ = false;
        }
    }
    if (ok && !leftover) {
        // Nothing buffered (the first run since the connect): the start is
        // written at once, without a round trip to the server first.
        const std::size_t writable = pa.pa_stream_writable_size(stream_);
        if (writable != static_cast<std::size_t>(-1) && writable > 0) write_requested(stream_, writable, true);
    }
    pa.pa_threaded_mainloop_unlock(loop_);
    return ok;
}

void PulseOutput::top_up() {
    if (!holding_.load(std::memory_order_acquire) || loop_ == nullptr || stream_ == nullptr) return;
    pa.pa_threaded_mainloop_lock(loop_);
    if (!flushing_) {
        const std::size_t writable = pa.pa_stream_writable_size(stream_);
        if (writable != static_cast<std::size_t>(-1) && writable > 0) write_requested(stream_, writable, false);
    }
    pa.pa_threaded_mainloop_unlock(loop_);
}

void PulseOutput::pause() {
    if (loop_ == nullptr || stream_ == nullptr) return;
    pa.pa_threaded_mainloop_lock(loop_);
    holding_.store(false, std::memory_order_release);
    running_ = false;
    if (pa_operation* corked = pa.pa_stream_cork(stream_, 1, nullptr, nullptr)) {
        pa.pa_operation_unref(corked);
        corked_ = true;
    }
    pa.pa_threaded_mainloop_unlock(loop_);
}

void PulseOutput::close() {
    if (loop_ == nullptr) return;
    pa.pa_threaded_mainloop_lock(loop_);
    if (stream_ != nullptr) {
        pa.pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa.pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa.pa_stream_disconnect(stream_);
        pa.pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    if (context_ != nullptr) {
        pa.pa_context_set_state_callback(context_, nullptr, nullptr);
        pa.pa_context_disconnect(context_);
        pa.pa_context_unref(context_);
        context_ = nullptr;
    }
    pa.pa_threaded_mainloop_unlock(loop_);
    pa.pa_threaded_mainloop_stop(loop_);
    pa.pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
}

}  // namespace

AudioOutput& pulse_output() {
    // Never destroyed: a start left hanging at the end may still use it.
    static PulseOutput* output = new PulseOutput;
    return *output;
}

#endif
