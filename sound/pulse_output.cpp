#include "sound/pulse_output.h"

#if ZIMBELA_PULSE

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <iterator>

#include "console/clock.h"

namespace pulse_output {
namespace {

pa_threaded_mainloop* loop = nullptr;
pa_context* context = nullptr;
pa_stream* stream = nullptr;
Fill fill_samples = nullptr;
std::atomic<bool> failed{false};

void on_context_state(pa_context* c, void*) {
    pa_context_state_t state = pa_context_get_state(c);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) failed.store(true);
    pa_threaded_mainloop_signal(loop, 0);
}

void on_stream_state(pa_stream* s, void*) {
    if (pa_stream_get_state(s) == PA_STREAM_FAILED) failed.store(true);
    pa_threaded_mainloop_signal(loop, 0);
}

// The server asks for nbytes more; they are made at once, on libpulse's
// thread, as one request (the stream clock reads the stream's position from
// when requests come), and copied out.
float samples[RATE];
void on_write(pa_stream* s, std::size_t nbytes, void*) {
    uint64_t now = clock_now_ns();
    std::size_t count = nbytes / sizeof(float);
    while (count > 0) {
        // Beyond a second at once (never, with our buffer sizes), the rest
        // goes as if asked for as soon as the part before it has played.
        const std::size_t part = std::min(count, std::size(samples));
        fill_samples(samples, part, now);
        if (pa_stream_write(s, samples, part * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
        count -= part;
        now += part * 1'000'000'000ULL / RATE;
    }
}

// Under the loop's lock: waits for the state callbacks until ready() or a
// failure.
template <typename Ready>
bool wait_until(Ready ready) {
    while (!ready()) {
        if (failed.load()) return false;
        pa_threaded_mainloop_wait(loop);
    }
    return true;
}

}  // namespace

bool connect() {
    disconnect();
    failed.store(false);
    loop = pa_threaded_mainloop_new();
    if (loop == nullptr) return false;
    if (pa_threaded_mainloop_start(loop) < 0) {
        pa_threaded_mainloop_free(loop);
        loop = nullptr;
        return false;
    }
    pa_threaded_mainloop_lock(loop);
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), "zimbela");
    bool ok = context != nullptr;
    if (ok) {
        pa_context_set_state_callback(context, on_context_state, nullptr);
        ok = pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
             wait_until([] { return pa_context_get_state(context) == PA_CONTEXT_READY; });
    }
    pa_threaded_mainloop_unlock(loop);
    if (!ok) disconnect();
    return ok;
}

bool open_stream(Fill fill) {
    if (loop == nullptr) return false;
    close_stream();
    fill_samples = fill;
    pa_threaded_mainloop_lock(loop);
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, RATE, 1};
    stream = pa_stream_new(context, "tone", &spec, nullptr);
    bool ok = stream != nullptr;
    if (ok) {
        const auto bytes = [](double ms) { return static_cast<uint32_t>(ms * RATE / 1000) * sizeof(float); };
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = bytes(TOTAL_MS);
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = bytes(REFILL_MS);
        attr.fragsize = static_cast<uint32_t>(-1);
        // ADJUST_LATENCY: tlength is the whole delay, the sink's included.
        const auto flags = PA_STREAM_ADJUST_LATENCY;
        pa_stream_set_state_callback(stream, on_stream_state, nullptr);
        pa_stream_set_write_callback(stream, on_write, nullptr);
        ok = pa_stream_connect_playback(stream, nullptr, &attr, flags, nullptr, nullptr) >= 0 &&
             wait_until([] { return pa_stream_get_state(stream) == PA_STREAM_READY; });
    }
    pa_threaded_mainloop_unlock(loop);
    if (!ok) close_stream();
    return ok;
}

void close_stream() {
    if (loop == nullptr || stream == nullptr) return;
    pa_threaded_mainloop_lock(loop);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
    pa_threaded_mainloop_unlock(loop);
}

void disconnect() {
    if (loop == nullptr) return;
    close_stream();
    pa_threaded_mainloop_lock(loop);
    if (context != nullptr) {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }
    pa_threaded_mainloop_unlock(loop);
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
    loop = nullptr;
}

bool lost() { return failed.load(); }

}  // namespace pulse_output

#else  // built without libpulse: no such output, SDL2's is used

namespace pulse_output {
bool connect() { return false; }
bool open_stream(Fill) { return false; }
void close_stream() {}
void disconnect() {}
bool lost() { return true; }
}  // namespace pulse_output

#endif
