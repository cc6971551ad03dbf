// The virtual machine of the tests: the virtual host with scripted keys, a
// switch for the sound, a hook on every tone and counts of what the program
// asked of the machine.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "virtual_host/virtual_host.h"

class ScriptedHost : public VirtualHost {
public:
    explicit ScriptedHost(bool pc98 = false) : VirtualHost(pc98) {}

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

    // Called after each tone event is logged: lets a test look at the screen
    // while a note starts, or press a key while it sounds.
    std::function<void(const ToneEvent&)> on_tone;
    int video_calls = 0;
    int redraw_waits = 0;  // how many times the program waited for a key
    bool sound = true;     // what tone_available answers

    bool key_waiting() override;
    void wait_key() override;
    uint16_t sense_key() override;
    bool tone_available() override { return sound; }
    void tone_on(uint16_t hz) override;
    void tone_off() override;
    uint16_t video_mode() override;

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

    std::vector<Scripted> script_;
    std::size_t next_ = 0;
};
