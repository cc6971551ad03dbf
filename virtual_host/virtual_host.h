// The machine with a virtual clock: scripted keys, a clock that pause_ms
// advances at once, a log of tone events with their virtual times, a chosen
// machine kind and the bytes written to standard output.
//
// It has a folder of its own beside the other hosts, not inside tests/,
// because the unit tests, the fuzz targets, the benchmarks and the command
// line's export (which plays a song to turn it into a file) all run the core
// on it, and like every host it knows console/ and nothing of the core.
#pragma once

#include <cstdint>
#include <functional>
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

    // Scripted keys. A key of the script is typed when the program next
    // waits for one (read_key, the title screen), so type-ahead flushing does
    // not eat it. Keys "at" a time arrive when the virtual clock reaches it,
    // whether the program waits or not; "now" keys are already waiting.
    void key(uint8_t ch);                    // a character key, after the previous one
    void keys(const std::string& chars);     // several character keys
    void key(NamedKey named);
    void key_word(uint16_t word, std::initializer_list<uint8_t> console_bytes);
    void key_at(uint64_t time_ms, uint8_t ch);
    void key_now(uint8_t ch);
    void key_now(NamedKey named);

    // When the script has run out and the program waits again, Escape is
    // typed so that the command loop ends; after that many extra waits the
    // test aborts (a loop that never ends).
    int waits_after_script = 0;

    uint64_t now_ms = 0;
    std::vector<ToneEvent> tones;
    // Called after each tone event is logged: lets a test look at the screen
    // while a note starts, or press a key while it sounds.
    std::function<void(const ToneEvent&)> on_tone;
    std::string stdout_bytes;
    uint16_t video_ax;  // what bios_video_mode answers
    int video_calls = 0;
    int redraw_waits = 0;  // how many times the program waited for a key

    bool key_waiting() override;
    int read_byte() override;
    void wait_key() override;
    uint16_t sense_key() override;
    bool sound = true;  // what tone_available answers
    bool tone_available() override { return sound; }
    void tone_on(uint16_t hz) override;
    void tone_off() override;
    void pause(uint16_t ms) override;
    uint16_t video_mode() override;
    void write_stdout(const char* bytes, std::size_t count) override;

    bool pc98() const { return pc98_; }
    KeyQueue& queue() { return queue_; }

private:
    struct Scripted {
        bool timed;
        uint64_t time_ms;
        bool named;
        NamedKey named_key;
        uint8_t ch;
        bool raw;
        uint16_t word;
        std::vector<uint8_t> bytes;
    };
    void deliver(const Scripted& s);
    void release_timed();

    bool pc98_;
    KeyQueue queue_;
    std::vector<Scripted> script_;
    std::size_t next_ = 0;
};
