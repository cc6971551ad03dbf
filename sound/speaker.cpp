#include "sound/speaker.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <thread>

#include "console/clock.h"
#include "sound/pulse_output.h"
#include "sound/tone_stream.h"

namespace {

// The output: a PulseAudio-protocol stream of our own (pulse_output.h)
// where there is such a server, else SDL2's audio. SDL's PulseAudio driver
// asks for a quarter of one buffer at a time, so on those servers our own
// stream costs a quarter of the wake-ups for the same delay.

// SDL: samples per buffer, a power of two: 21 ms at 48 kHz. Rhythm does not
// depend on it; smaller buffers cost more wake-ups.
constexpr int BUFFER_SAMPLES = 1024;
// Beyond one buffer: the device thread's lateness and the chain window.
constexpr double LATENCY_MARGIN_MS = 15;
// Our stream: beyond one refill, the lateness of libpulse's thread.
constexpr double PULSE_MARGIN_MS = 10;

// A fresh stream is heard from after this many samples (see warm_up).
constexpr int64_t WARM_UP_SAMPLES = 4 * BUFFER_SAMPLES;
// How long speaker_available waits for a start still under way, and
// speaker_close for one before it gives up on it.
constexpr uint64_t START_WAIT_NS = 2'000'000'000;
constexpr uint64_t CLOSE_WAIT_NS = 1'000'000'000;

SDL_AudioDeviceID device = 0;
bool pulse = false;      // the output is our own stream (device is unused then)
bool pulse_open = false;  // and it is open
std::atomic<ToneStream*> stream{nullptr};
std::atomic<double> drain_ms{0};  // how long what is buffered plays on
char driver_name[32] = "";

void audio_callback(void*, Uint8* bytes, int length) {
    float* out = reinterpret_cast<float*>(bytes);
    std::size_t count = static_cast<std::size_t>(length) / sizeof(float);
    ToneStream* s = stream.load(std::memory_order_acquire);
    if (s == nullptr) {
        for (std::size_t i = 0; i < count; ++i) out[i] = 0;
        return;
    }
    s->fill(out, count, clock_now_ns());
}

void pulse_fill(float* out, std::size_t count, uint64_t now_ns) {
    ToneStream* s = stream.load(std::memory_order_acquire);
    if (s == nullptr) {
        for (std::size_t i = 0; i < count; ++i) out[i] = 0;
        return;
    }
    s->fill(out, count, now_ns);
}

void drop_log(void*, int, SDL_LogPriority, const char*) {}

extern "C" void drop_alsa_error(const char*, int, const char*, int, const char*, ...) {}

// ALSA prints its complaints (no card, no server) straight to standard
// error. SDL loads it by name at run time; loading it first here lets us hand
// it a handler that drops them, without linking it.
void quiet_alsa() {
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (alsa == nullptr) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set != nullptr) set(drop_alsa_error);
    // Kept loaded: SDL gets this same library, handler and all.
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

// SDL and the device belong to one thread at a time: a start (the first, or
// a retry) runs on a thread of its own while `attempt` is RUNNING and hands
// them over with DONE; the caller's thread (under the host's lock) has them
// otherwise, and takes the result over in adopt().
enum Attempt { ATTEMPT_NONE, ATTEMPT_RUNNING, ATTEMPT_DONE };
std::atomic<int> attempt{ATTEMPT_NONE};
bool attempt_ok = false;   // written before DONE
bool sdl_up = false;       // SDL's audio subsystem is initialised
bool initialised = false;  // an output answered
bool retry_armed = true;   // a tone may start a retry (once between waits for a key)
uint16_t last_hz = 0;
uint64_t last_change_ns = 0;

bool device_open() { return pulse ? pulse_open : device != 0; }

// Opens the device and starts a fresh stream on it.
bool open_device() {
    if (pulse) {
        stream.store(new ToneStream(pulse_output::RATE, pulse_output::REFILL_MS + PULSE_MARGIN_MS),
                     std::memory_order_release);
        drain_ms.store(pulse_output::TOTAL_MS + pulse_output::REFILL_MS + PULSE_MARGIN_MS + 20);
        pulse_open = pulse_output::open_stream(pulse_fill);
        if (!pulse_open) delete stream.exchange(nullptr);
        return pulse_open;
    }
    SDL_AudioSpec want{};
    SDL_AudioSpec have{};
    want.freq = 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = BUFFER_SAMPLES;
    want.callback = audio_callback;
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                 SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device == 0) return false;
    const double ms = 1000.0 * have.samples / have.freq;
    drain_ms.store(3 * ms + LATENCY_MARGIN_MS);
    stream.store(new ToneStream(have.freq, ms + LATENCY_MARGIN_MS), std::memory_order_release);
    SDL_PauseAudioDevice(device, 0);
    return true;
}

void close_device() {
    if (pulse_open) {
        pulse_output::close_stream();
        pulse_open = false;
        delete stream.exchange(nullptr);
    }
    if (device == 0) return;
    {
        StderrSilenced quiet;
        SDL_CloseAudioDevice(device);  // joins the device's thread
    }
    device = 0;
    delete stream.exchange(nullptr);
}

// A fresh stream's first requests come early (the server fills its buffer)
// before they settle into their steady rhythm; a tone stamped then would be
// placed on a clock that later has to slew. Waiting a few buffers (about
// 90 ms, once per play after an idle spell) lets the stream clock see where
// the stream really stands.
void warm_up() {
    ToneStream* s = stream.load(std::memory_order_acquire);
    const uint64_t give_up = clock_now_ns() + 250'000'000;
    // Ours: its buffer filled, then a few refills.
    const int64_t enough = pulse ? static_cast<int64_t>((pulse_output::TOTAL_MS + 3 * pulse_output::REFILL_MS) *
                                                        pulse_output::RATE / 1000)
                                 : WARM_UP_SAMPLES;
    while (s != nullptr && s->samples_made() <= enough && clock_now_ns() < give_up) {
        timespec step{0, 2'000'000};
        nanosleep(&step, nullptr);
    }
}

// SDL's audio from scratch (the server may have come or gone since the last
// start, and SDL keeps the driver it found then) and a warmed-up stream.
// Runs on the attempt's thread; standard error is the caller's to keep off
// the terminal.
void start_output() {
    if (sdl_up) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sdl_up = false;
    pulse_output::disconnect();
    pulse = pulse_output::connect();
    if (pulse) {
        if (!open_device()) {
            pulse_output::disconnect();
            pulse = false;
            return;
        }
        std::snprintf(driver_name, sizeof driver_name, "pulse");
        warm_up();
        attempt_ok = true;
        return;
    }
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_LogSetOutputFunction(drop_log, nullptr);
    quiet_alsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    sdl_up = true;
    if (!open_device()) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdl_up = false;
        return;
    }
    std::snprintf(driver_name, sizeof driver_name, "%s", SDL_GetCurrentAudioDriver());
    warm_up();
    attempt_ok = true;
}

void start_attempt() {
    if (attempt.load(std::memory_order_acquire) != ATTEMPT_NONE) return;
    close_device();
    attempt_ok = false;
    initialised = false;
    driver_name[0] = '\0';
    attempt.store(ATTEMPT_RUNNING, std::memory_order_release);
    // Detached: a start that hangs (a server that accepts and never answers)
    // must not hold up the program's end.
    std::thread([] {
        start_output();
        attempt.store(ATTEMPT_DONE, std::memory_order_release);
    }).detach();
}

// Takes over the result of a finished start. False while one still runs:
// SDL is not ours to touch then.
bool adopt() {
    int state = attempt.load(std::memory_order_acquire);
    if (state == ATTEMPT_RUNNING) return false;
    if (state == ATTEMPT_DONE) {
        initialised = attempt_ok;
        attempt.store(ATTEMPT_NONE, std::memory_order_release);
    }
    return true;
}

bool wait_for_attempt(uint64_t limit_ns) {
    const uint64_t give_up = clock_now_ns() + limit_ns;
    while (!adopt()) {
        if (clock_now_ns() >= give_up) return false;
        timespec step{0, 1'000'000};
        nanosleep(&step, nullptr);
    }
    return true;
}

bool device_lost() {
    if (pulse) return pulse_output::lost();
    return device != 0 && SDL_GetAudioDeviceStatus(device) != SDL_AUDIO_PLAYING;
}

// A tone change for the stream; the device is opened again first if it was
// closed while idle. Without an output (none at start, the server gone, or
// the device failed) the first tone after a wait for a key starts a retry in
// the background, and the tones after it sound once it has succeeded.
void post(uint16_t hz) {
    if (!adopt()) return;
    if (initialised && device_lost()) {
        close_device();
        initialised = false;
    }
    if (initialised && !device_open() && hz != 0) {
        bool opened;
        {
            StderrSilenced quiet;
            opened = open_device();
        }
        if (opened) warm_up();
        else initialised = false;
    }
    if (!initialised) {
        if (hz != 0 && retry_armed) {
            retry_armed = false;
            start_attempt();
        }
        return;
    }
    if (!device_open()) return;  // closed means silent already
    if (ToneStream* s = stream.load(std::memory_order_acquire)) s->post(clock_event_ns(), hz);
    last_hz = hz;
    last_change_ns = clock_now_ns();
}

}  // namespace

void speaker_start() {
    if (adopt() && !initialised) start_attempt();
}

bool speaker_open() {
    StderrSilenced quiet;
    speaker_start();
    wait_for_attempt(~uint64_t{0} / 2);
    return initialised;
}

void speaker_close() {
    if (!wait_for_attempt(CLOSE_WAIT_NS)) return;  // left to the process's end
    close_device();
    pulse_output::disconnect();
    pulse = false;
    if (sdl_up) {
        StderrSilenced quiet;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        SDL_Quit();
    }
    sdl_up = false;
    initialised = false;
    driver_name[0] = '\0';
}

void speaker_idle() {
    retry_armed = true;
    if (!adopt()) return;
    // Drained: the last change was a silence long enough ago to have been heard.
    if (device_open() && last_hz == 0 && clock_now_ns() - last_change_ns > speaker_drain_ns()) close_device();
}

bool speaker_available() {
    wait_for_attempt(START_WAIT_NS);
    if (!adopt()) return false;
    return initialised && !device_lost();
}

const char* speaker_output_name() { return speaker_available() ? driver_name : ""; }

void speaker_tone_on(uint16_t hz) { post(hz); }

void speaker_tone_off() { post(0); }

uint64_t speaker_late_changes() {
    ToneStream* s = stream.load(std::memory_order_acquire);
    return s ? s->late_events() : 0;
}

void speaker_silence_now() {
    if (ToneStream* s = stream.load(std::memory_order_acquire)) s->silence_now();
}

uint64_t speaker_drain_ns() { return static_cast<uint64_t>(drain_ms.load() * 1e6); }
