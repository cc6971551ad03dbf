// A machine of the speaker and the real clock alone: no screen anybody
// sees, no keyboard. For playing a song without the editor (the command
// line's --play, the sound tests' probe).
//
// A stop (request_stop, from a signal handler) silences the speaker at
// once, ends the pause under way and is reported as a waiting key, so the
// player stops at its next key test; the host sounds nothing after it.
#pragma once

#include <atomic>
#include <cstdint>

#include "console/host.h"

class SpeakerHost : public Host {
public:
    // Called at most every PROGRESS_NS during pauses, with its context and
    // the time played since the first tone.
    using Progress = void (*)(void* context, uint64_t played_ns);
    static constexpr uint64_t PROGRESS_NS = 200'000'000;
    void on_progress(Progress progress, void* context) {
        progress_ = progress;
        progress_context_ = context;
    }

    // Async-signal-safe.
    static void request_stop();
    static bool stop_requested() { return stop_.load(std::memory_order_acquire); }

    bool key_waiting() override { return stop_requested(); }
    int read_byte() override { return 0x1B; }
    void wait_key() override {}
    uint16_t sense_key() override { return 0; }
    bool tone_available() override;
    void tone_on(uint16_t hz) override;
    void tone_off() override;
    void pause(uint16_t ms) override;
    uint16_t video_mode() override { return 0x5003; }  // a DOS/V text mode
    void write_stdout(const char*, std::size_t) override {}

private:
    static std::atomic<bool> stop_;
    Progress progress_ = nullptr;
    void* progress_context_ = nullptr;
    uint64_t first_tone_ns_ = 0;  // 0 before the first tone
    uint64_t last_progress_ns_ = 0;
};
