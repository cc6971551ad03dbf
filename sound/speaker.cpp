#include "sound/speaker.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>

#include "console/clock.h"
#include "sound/tone_stream.h"

namespace {

// Samples per buffer, a power of two: 21 ms at 48 kHz. Rhythm does not
// depend on it; smaller buffers cost more wake-ups.
constexpr int BUFFER_SAMPLES = 1024;
// Beyond one buffer: the device thread's lateness and the chain window.
constexpr double LATENCY_MARGIN_MS = 15;

SDL_AudioDeviceID device = 0;
std::atomic<ToneStream*> stream{nullptr};
double buffer_ms = 0;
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

bool initialised = false;  // SDL's audio is up and an output answered
uint16_t last_hz = 0;
uint64_t last_change_ns = 0;

// Opens the device and starts a fresh stream on it.
bool open_device() {
    StderrSilenced quiet;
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
    buffer_ms = 1000.0 * have.samples / have.freq;
    stream.store(new ToneStream(have.freq, buffer_ms + LATENCY_MARGIN_MS), std::memory_order_release);
    SDL_PauseAudioDevice(device, 0);
    return true;
}

void close_device() {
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
    const int64_t settled = 4 * static_cast<int64_t>(BUFFER_SAMPLES);
    const uint64_t give_up = clock_now_ns() + 250'000'000;
    while (s != nullptr && s->samples_made() <= settled && clock_now_ns() < give_up) {
        timespec step{0, 2'000'000};
        nanosleep(&step, nullptr);
    }
}

// A tone change for the stream; the device is opened again first if it was
// closed while idle. An output that no longer opens leaves us silent.
void post(uint16_t hz) {
    if (!initialised) return;
    if (device == 0) {
        if (hz == 0) return;  // closed means silent already
        if (!open_device()) {
            initialised = false;
            return;
        }
        warm_up();
    }
    if (ToneStream* s = stream.load(std::memory_order_acquire)) s->post(clock_event_ns(), hz);
    last_hz = hz;
    last_change_ns = clock_now_ns();
}

}  // namespace

bool speaker_open() {
    if (initialised) return true;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_LogSetOutputFunction(drop_log, nullptr);
    quiet_alsa();
    {
        StderrSilenced quiet;
        if (SDL_Init(SDL_INIT_AUDIO) != 0) return false;
    }
    if (!open_device()) {
        StderrSilenced quiet;
        SDL_Quit();
        return false;
    }
    std::snprintf(driver_name, sizeof driver_name, "%s", SDL_GetCurrentAudioDriver());
    initialised = true;
    return true;
}

void speaker_close() {
    close_device();
    if (initialised) {
        StderrSilenced quiet;
        SDL_Quit();
    }
    initialised = false;
    driver_name[0] = '\0';
}

void speaker_idle() {
    // Drained: the last change was a silence long enough ago to have been heard.
    if (device != 0 && last_hz == 0 && clock_now_ns() - last_change_ns > speaker_drain_ns()) close_device();
}

bool speaker_available() {
    return initialised && (device == 0 || SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_PLAYING);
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

uint64_t speaker_drain_ns() { return static_cast<uint64_t>((3 * buffer_ms + LATENCY_MARGIN_MS) * 1e6); }
