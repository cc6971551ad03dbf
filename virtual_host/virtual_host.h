// The machine with a virtual clock, on which the command line's export
// plays a song to turn it into a file: a clock that pause_ms advances at
// once, a log of tone events with their virtual times, the bytes written to
// standard output and a chosen machine kind. It has no keyboard: a program
// that waits for a key is answered with Escape, so that every loop ends.
//
// The tests drive the core on it with scripted keys (tests/scripted_host.h);
// like every host it knows console/ and nothing of the core.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/host.h"
#include "console/key_queue.h"

struct ToneEvent {
    uint64_t time_ms;  // virtual time of the call
    uint16_t hz;       // 0 for tone_off
};

class VirtualHost : public Host {
public:
    explicit VirtualHost(bool pc98 = false);
    ~VirtualHost() override;

    uint64_t now_ms = 0;
    std::vector<ToneEvent> tones;
    std::string stdout_bytes;
    uint16_t video_ax;  // what bios_video_mode answers

    bool key_waiting() override;
    int read_byte() override;
    void wait_key() override;
    uint16_t sense_key() override;
    bool tone_available() override { return true; }
    void tone_on(uint16_t hz) override;
    void tone_off() override;
    void pause(uint16_t ms) override;
    uint16_t video_mode() override;
    int16_t screen_language = 0;  // what con_language answers (Japanese)
    int16_t language() override { return screen_language; }
    void write_stdout(const char* bytes, std::size_t count) override;

    bool pc98() const { return pc98_; }

protected:
    bool pc98_;
    KeyQueue queue_;
};
