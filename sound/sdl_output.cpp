#include "sound/sdl_output.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "base/shared_library.h"
#include "console/clock.h"
#include "sound/output_priority.h"
#include "sound/sound_server.h"

namespace {

// Samples per buffer, a power of two: 21 ms at 48 kHz. Rhythm does not
// depend on it; smaller buffers cost more wake-ups.
constexpr int BUFFER_SAMPLES = 1024;
// Beyond one buffer: the device thread's lateness and the chain window.
constexpr double LATENCY_MARGIN_MS = 15;

extern "C" void drop_alsa_error(const char*, int, const char*, int, const char*, ...) {}

// ALSA prints its complaints (no card, no server) straight to standard
// error. SDL loads it by name at run time; loading it first here lets us hand
// it a handler that drops them.
void quiet_alsa() {
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (alsa == nullptr) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set != nullptr) set(drop_alsa_error);
    // Kept loaded: SDL gets this same library, handler and all.
}

void drop_log(void*, int, SDL_LogPriority, const char*) {}

// The few SDL calls we make, found in libSDL2 once it is loaded.
struct SdlLibrary {
    decltype(&SDL_SetHint) set_hint;
    decltype(&SDL_LogSetOutputFunction) log_set_output_function;
    decltype(&SDL_InitSubSystem) init_sub_system;
    decltype(&SDL_QuitSubSystem) quit_sub_system;
    decltype(&SDL_Quit) quit;
    decltype(&SDL_GetCurrentAudioDriver) get_current_audio_driver;
    decltype(&SDL_OpenAudioDevice) open_audio_device;
    decltype(&SDL_PauseAudioDevice) pause_audio_device;
    decltype(&SDL_GetAudioDeviceStatus) get_audio_device_status;
    decltype(&SDL_CloseAudioDevice) close_audio_device;

    // False where libSDL2 is not installed (or lacks a call).
    bool load() {
        if (loaded) return true;
        static SharedLibrary sdl{ZIMBELA_SDL2_SONAME};
        if (!sdl.open()) return false;
        bool ok = true;
        const auto find = [&](auto& function, const char* name) { ok = sdl.find(function, name) && ok; };
        find(set_hint, "SDL_SetHint");
        find(log_set_output_function, "SDL_LogSetOutputFunction");
        find(init_sub_system, "SDL_InitSubSystem");
        find(quit_sub_system, "SDL_QuitSubSystem");
        find(quit, "SDL_Quit");
        find(get_current_audio_driver, "SDL_GetCurrentAudioDriver");
        find(open_audio_device, "SDL_OpenAudioDevice");
        find(pause_audio_device, "SDL_PauseAudioDevice");
        find(get_audio_device_status, "SDL_GetAudioDeviceStatus");
        find(close_audio_device, "SDL_CloseAudioDevice");
        // Kept loaded for the life of the process: its threads may outlive
        // a close that gave up on them.
        loaded = ok;
        return ok;
    }
    bool loaded = false;
};

class SdlOutput : public AudioOutput {
public:
    const char* name() const override { return driver_; }
    bool open(SampleSource& source, bool paused) override;
    OutputShape shape() const override { return shape_; }
    bool run() override;
    void pause() override { close_device(); }
    bool lost() const override;
    void close() override;

private:
    static void callback(void* self, Uint8* bytes, int length);
    bool open_device(bool start);
    void close_device();

    SdlLibrary sdl_;
    bool up_ = false;  // SDL's audio subsystem is initialised
    SDL_AudioDeviceID device_ = 0;
    SampleSource* source_ = nullptr;
    OutputShape shape_;
    bool priority_tried_ = false;  // on the device's thread
    char driver_[32] = "";
};

void SdlOutput::callback(void* self, Uint8* bytes, int length) {
    auto* out = static_cast<SdlOutput*>(self);
    if (!out->priority_tried_) {
        out->priority_tried_ = true;
        raise_output_thread_priority();
    }
    // A buffer is filled whole, while the one before it plays.
    const std::size_t count = static_cast<std::size_t>(length) / sizeof(float);
    out->source_->fill(reinterpret_cast<float*>(bytes), count, clock_now_ns(), static_cast<int64_t>(count));
}

bool SdlOutput::open_device(bool start) {
    SDL_AudioSpec want{};
    SDL_AudioSpec have{};
    want.freq = 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = BUFFER_SAMPLES;
    want.callback = callback;
    want.userdata = this;
    priority_tried_ = false;
    device_ = sdl_.open_audio_device(nullptr, 0, &want, &have,
                                     SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device_ == 0) return false;
    const double ms = 1000.0 * have.samples / have.freq;
    shape_.rate = have.freq;
    shape_.lead_ms = 2 * ms + LATENCY_MARGIN_MS;
    shape_.drain_ms = 3 * ms + LATENCY_MARGIN_MS;
    if (start) sdl_.pause_audio_device(device_, 0);
    return true;
}

void SdlOutput::close_device() {
    if (device_ == 0) return;
    sdl_.close_audio_device(device_);  // joins the device's thread
    device_ = 0;
}

// Always opened paused: an unpaused device would play silence and move
// the stream on before the play has begun.
bool SdlOutput::open(SampleSource& source, bool) {
    close();
    source_ = &source;
    if (!sdl_.load()) return false;
    sdl_.set_hint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Where no PulseAudio-protocol server can be there, SDL does not look
    // for one, unless the user chose the driver.
    if (!sound_server_in_sight() && std::getenv("SDL_AUDIODRIVER") == nullptr)
        sdl_.set_hint(SDL_HINT_AUDIODRIVER, "pipewire,alsa,jack,sndio,dsp");
    sdl_.log_set_output_function(drop_log, nullptr);
    quiet_alsa();
    if (sdl_.init_sub_system(SDL_INIT_AUDIO) != 0) return false;
    up_ = true;
    // Opened once to learn that there is a device and its shape, then
    // closed until the first play.
    if (!open_device(false)) {
        close();
        return false;
    }
    close_device();
    std::snprintf(driver_, sizeof driver_, "%s", sdl_.get_current_audio_driver());
    return true;
}

bool SdlOutput::run() {
    close_device();
    return up_ && open_device(true);
}

bool SdlOutput::lost() const {
    return !up_ || (device_ != 0 && sdl_.get_audio_device_status(device_) != SDL_AUDIO_PLAYING);
}

void SdlOutput::close() {
    close_device();
    // From scratch next time: the server may have come or gone since, and
    // SDL keeps the driver it found.
    if (up_) {
        sdl_.quit_sub_system(SDL_INIT_AUDIO);
        sdl_.quit();  // the audio is all we start of SDL
    }
    up_ = false;
    driver_[0] = '\0';
}

}  // namespace

AudioOutput& sdl_output() {
    // Never destroyed: a start left hanging at the end may still use it.
    static SdlOutput* output = new SdlOutput;
    return *output;
}
