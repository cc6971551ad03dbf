#include "sound/speaker.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <thread>

#include "console/clock.h"
#include "sound/output_priority.h"
#include "sound/pulse_output.h"
#include "sound/sdl_output.h"
#include "sound/sound_server.h"
#include "sound/tone_stream.h"

namespace {

// How long speaker_open waits for the start, and speaker_close for one
// still under way before it gives up on it.
constexpr uint64_t OPEN_WAIT_NS = 5'000'000'000;
constexpr uint64_t CLOSE_WAIT_NS = 1'000'000'000;
// A stream connected to a server costs it something even while paused (a
// bare sink keeps rendering for the latency the stream asked for): after
// this long without a key or a tone it is let go, and the next key starts
// it again before a play can ask for it.
constexpr uint64_t RELEASE_NS = 60'000'000'000;

// The outputs, in the order they are tried.
AudioOutput* const outputs[] = {&pulse_output(), &sdl_output()};

// The one tone stream, for the life of the process: outputs come and go,
// the stream is reset for each, and a signal handler or another thread may
// silence it at any moment. Built before main() and never destroyed.
alignas(ToneStream) unsigned char tone_storage[sizeof(ToneStream)];
ToneStream& tone = *new (tone_storage) ToneStream(48000, 30);

// The speaker's state. A start runs on a thread of its own while `attempt`
// is RUNNING and owns the outputs and the tone stream meanwhile (it may
// block: a server that accepts and never answers); it hands its result
// over in `found` with DONE, and the next call under the lock takes it
// over. Everything else belongs to whoever holds the lock.
struct Speaker {
    enum Attempt { NONE, RUNNING, DONE };
    std::mutex lock;
    std::condition_variable attempt_done;
    Attempt attempt = NONE;
    AudioOutput* found = nullptr;   // the start's result, when DONE
    AudioOutput* output = nullptr;  // open, and ours
    bool running = false;           // the output runs (else it is paused)
    bool retry_armed = true;        // a play may start the output afresh (once between waits for a key)
    bool play_silent = false;       // this play found no output in time
    bool released = false;          // let go while idle; the next key starts it again
    bool play_follows = false;      // opened ready to play, not paused (SpeakerStart)
    uint64_t last_key_ns = 0;
    uint16_t last_hz = 0;
    uint64_t last_change_ns = 0;
    char name[32] = "";
    std::atomic<uint64_t> drain_ns{0};  // how long what is buffered plays on
    uint64_t lead_ns = 0;               // from the stream's time to its sound
};
// Never destroyed: a start left hanging at the end may still use it.
Speaker& speaker = *new Speaker;

// The time of the stream while it runs: the pause chain keeps to it.
class SpeakerTime final : public StreamTime {
public:
    int64_t offset_ns() const override { return tone.started() ? tone.time_offset_ns() : 0; }
    bool settled() const override { return tone.started(); }
    void pause_until(uint64_t at_ns) override {
        if (!tone.set_horizon(at_ns)) return;  // a zero-length step: nothing new known
        std::lock_guard guard(speaker.lock);
        if (speaker.running && speaker.output) speaker.output->top_up();
    }
};
SpeakerTime speaker_time;

// Under the lock: the output stops running; the chain goes back to the
// monotonic clock.
void stop_running() {
    clock_follow(nullptr);
    tone.set_horizon(0);
    speaker.running = false;
}

// The output has just begun to run: the chain keeps to the stream's time
// from the play's first tone on. The first pause need not wait for the
// output's first request: it tells how long the first tone lasts, so that
// the request writes it, and wakes to look at the stream's time once it
// is known.
void keep_to_stream(uint64_t start_ns) {
    clock_follow(&speaker_time);
    clock_chain_from(start_ns);
}

// Points fd 2 at /dev/null for the life of the object.
class StderrSilenced {
public:
    StderrSilenced() {
        std::fflush(stderr);
        saved_ = dup(2);
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) dup2(null, 2);
        if (null >= 0) close(null);
    }
    ~StderrSilenced() {
        std::fflush(stderr);
        if (saved_ >= 0) {
            dup2(saved_, 2);
            close(saved_);
        }
    }
    StderrSilenced(const StderrSilenced&) = delete;
    StderrSilenced& operator=(const StderrSilenced&) = delete;

private:
    int saved_;
};

// On the start's thread: the first output that opens, with the stream
// reset for it.
AudioOutput* open_first(bool paused) {
    for (AudioOutput* output : outputs) {
        if (!output->open(tone, paused)) continue;
        const OutputShape shape = output->shape();
        tone.reset(shape.rate, shape.lead_ms);
        return output;
    }
    return nullptr;
}

// Under the lock: how long the output plays on after the last change, as
// far as it knows by now.
void refresh_drain() {
    if (!speaker.output) return;
    const double ms = speaker.output->shape().drain_ms + speaker.output->later_drain_ms();
    speaker.drain_ns = static_cast<uint64_t>(ms * 1e6);
}

// Under the lock: takes over the result of a finished start.
void adopt() {
    if (speaker.attempt != Speaker::DONE) return;
    speaker.attempt = Speaker::NONE;
    speaker.output = speaker.found;
    speaker.found = nullptr;
    stop_running();
    if (speaker.output) {
        std::snprintf(speaker.name, sizeof speaker.name, "%s", speaker.output->name());
        refresh_drain();
        speaker.lead_ns = static_cast<uint64_t>(speaker.output->shape().lead_ms * 1e6);
    }
}

// Under the lock, with no start under way: closes what there is and starts
// afresh in the background.
void start_attempt() {
    if (speaker.output) speaker.output->close();
    speaker.output = nullptr;
    stop_running();
    speaker.name[0] = '\0';
    speaker.released = false;
    speaker.attempt = Speaker::RUNNING;
    const bool paused = !speaker.play_follows;
    // Detached: a start that hangs must not hold up the program's end.
    std::thread([paused] {
        // A play may be waiting for this (READY_WAIT_NS): on a busy machine
        // the start must not queue behind ordinary programs. The output's
        // own threads, started from here, begin at the same priority.
        raise_output_thread_priority();
        AudioOutput* found = open_first(paused);
        {
            std::lock_guard guard(speaker.lock);
            speaker.found = found;
            speaker.attempt = Speaker::DONE;
        }
        speaker.attempt_done.notify_all();
    }).detach();
}

// Under the lock: waits for a start under way until deadline_ns; false when
// it still runs then.
bool wait_for_attempt(std::unique_lock<std::mutex>& held, uint64_t deadline_ns) {
    while (speaker.attempt == Speaker::RUNNING) {
        const uint64_t now = clock_now_ns();
        if (now >= deadline_ns) return false;
        speaker.attempt_done.wait_for(held, std::chrono::nanoseconds(deadline_ns - now));
    }
    adopt();
    return true;
}

// Under the lock: an output that can run, waiting for it at most
// READY_WAIT_NS (a start under way, or one begun here where the output is
// gone or there was none).
bool ready_output(std::unique_lock<std::mutex>& held) {
    const uint64_t deadline = clock_now_ns() + READY_WAIT_NS;
    for (;;) {
        if (!wait_for_attempt(held, deadline)) return false;
        if (speaker.output && !speaker.output->lost()) return true;
        if (!speaker.retry_armed) return false;
        speaker.retry_armed = false;
        start_attempt();
    }
}

// Under the lock: a tone change for the stream.
void post(std::unique_lock<std::mutex>& held, uint16_t hz) {
    adopt();
    refresh_drain();
    if (speaker.running && speaker.output->lost()) {
        // Gone in the middle of a play: the rest of it is silent.
        stop_running();
        speaker.play_silent = true;
    }
    if (!speaker.running) {
        if (hz == 0 || speaker.play_silent) return;  // silent already
        // The thread that posts the changes is held to the same deadline as
        // the one that plays them: a change posted later than the lead after
        // its stamp is heard late (a zero-length note would sound for as
        // long as this thread was kept from the CPU).
        raise_output_thread_priority();
        if (!ready_output(held)) {
            speaker.play_silent = true;
            return;
        }
        // The play's timeline starts now that the output can run, whatever
        // the wait for it took, with this tone on the first sample: nothing
        // later is written before the program has told it.
        clock_restart_chain();
        const uint64_t start = clock_event_ns();
        tone.restart(start);
        tone.set_horizon(start);
        tone.post(start, hz);
        if (!speaker.output->run()) {
            speaker.play_silent = true;
            return;
        }
        speaker.running = true;
        keep_to_stream(start);
        speaker.last_hz = hz;
        speaker.last_change_ns = clock_now_ns();
        return;
    }
    tone.post(clock_event_ns(), hz);
    speaker.last_hz = hz;
    speaker.last_change_ns = clock_now_ns();
}

}  // namespace

void speaker_start(SpeakerStart how) {
    sound_server_name_if_none();
    std::lock_guard guard(speaker.lock);
    speaker.play_follows = how == SpeakerStart::play_follows;
    adopt();
    if (speaker.attempt == Speaker::NONE && !speaker.output) start_attempt();
}

bool speaker_open() {
    sound_server_name_if_none();
    StderrSilenced quiet;
    std::unique_lock held(speaker.lock);
    adopt();
    if (speaker.attempt == Speaker::NONE && !speaker.output) start_attempt();
    wait_for_attempt(held, clock_now_ns() + OPEN_WAIT_NS);
    return speaker.output != nullptr;
}

void speaker_close() {
    std::unique_lock held(speaker.lock);
    if (!wait_for_attempt(held, clock_now_ns() + CLOSE_WAIT_NS)) return;  // left to the process's end
    tone.silence_now();
    stop_running();
    if (speaker.output) speaker.output->close();
    speaker.output = nullptr;
    speaker.name[0] = '\0';
}

bool speaker_available() {
    std::lock_guard guard(speaker.lock);
    adopt();
    if (speaker.attempt == Speaker::RUNNING || speaker.released) return true;
    return speaker.output && !speaker.output->lost();
}

const char* speaker_output_name() { return speaker_available() ? speaker.name : ""; }

void speaker_tone_on(uint16_t hz) {
    std::unique_lock held(speaker.lock);
    post(held, hz);
}

void speaker_tone_off() {
    std::unique_lock held(speaker.lock);
    post(held, 0);
}

// Under the lock, the output paused: lets it go once RELEASE_NS have passed
// without a key or a tone; how long until then (0: nothing to wait for).
uint64_t release_when_idle() {
    if (!speaker.output || speaker.attempt != Speaker::NONE) return 0;
    const uint64_t now = clock_now_ns();
    const uint64_t since = std::max(speaker.last_key_ns, speaker.last_change_ns);
    if (since == 0) {
        speaker.last_key_ns = now;  // the first wait: counted from here
        return RELEASE_NS;
    }
    if (now - since < RELEASE_NS) return RELEASE_NS - (now - since);
    speaker.output->close();
    speaker.output = nullptr;
    speaker.released = true;
    return 0;
}

uint64_t speaker_idle() {
    std::lock_guard guard(speaker.lock);
    speaker.retry_armed = true;
    speaker.play_silent = false;
    adopt();
    refresh_drain();
    if (!speaker.running) return release_when_idle();
    if (speaker.output->lost()) {
        stop_running();
        return 0;
    }
    tone.set_horizon(0);  // the program waits for a key: nothing more comes
    if (speaker.last_hz != 0) return 0;  // a tone sounds on while the program waits
    // Paused once the last silence has been heard.
    const uint64_t heard = speaker.last_change_ns + speaker.drain_ns;
    const uint64_t now = clock_now_ns();
    if (now < heard) return heard - now;
    speaker.output->pause();
    stop_running();
    return release_when_idle();
}

void speaker_key() {
    std::lock_guard guard(speaker.lock);
    speaker.last_key_ns = clock_now_ns();
    adopt();
    if (speaker.released && speaker.attempt == Speaker::NONE) start_attempt();
}

uint64_t speaker_heard_at_ns(uint64_t chain_ns) {
    std::lock_guard guard(speaker.lock);
    if (!speaker.running || !tone.started()) return chain_ns;
    return chain_ns - static_cast<uint64_t>(tone.time_offset_ns()) + speaker.lead_ns;
}

uint64_t speaker_late_changes() { return tone.late_events(); }

void speaker_silence_now() { tone.silence_now(); }

uint64_t speaker_drain_ns() { return speaker.drain_ns.load(); }
