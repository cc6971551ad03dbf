// A machine for rendering a song rather than playing it: a virtual clock
// that pauses advance at once, no keyboard, a screen nobody sees, and a log
// of every tone change with its virtual time.
//
// A limit may be set on how much more is played: once the clock passes it,
// or the log has grown by a set number of changes, a key is reported
// waiting, which stops the player at its next key test, and limit_reached()
// says so.
#pragma once

#include <cstdint>
#include <vector>

#include "console/host.h"

struct LoggedTone {
    uint64_t time_ms;  // virtual time of the change
    uint16_t hz;       // 0 for silence
};

class RenderHost : public Host {
public:
    void limit_play(uint64_t more_ms, std::size_t more_changes);

    uint64_t now_ms() const { return now_ms_; }
    const std::vector<LoggedTone>& log() const { return log_; }
    void clear_log() { log_.clear(); }
    bool limit_reached() const;

    bool key_waiting() override { return limit_reached(); }
    int read_byte() override;
    void wait_key() override {}
    uint16_t sense_key() override { return 0; }
    bool tone_available() override { return true; }
    void tone_on(uint16_t hz) override { log_.push_back({now_ms_, hz}); }
    void tone_off() override { log_.push_back({now_ms_, 0}); }
    void pause(uint16_t ms) override { now_ms_ += ms; }
    uint16_t video_mode() override { return 0x5003; }  // a DOS/V text mode
    void write_stdout(const char*, std::size_t) override {}

private:
    uint64_t now_ms_ = 0;
    uint64_t time_limit_ms_ = UINT64_MAX;
    std::size_t change_limit_ = SIZE_MAX;
    std::vector<LoggedTone> log_;
};
