#include "tests/scripted_host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

void ScriptedHost::key(uint8_t ch) { script_.push_back({false, 0, false, NamedKey::Up, ch, false, 0, {}}); }

void ScriptedHost::keys(const std::string& chars) {
    for (char c : chars) key(static_cast<uint8_t>(c));
}

void ScriptedHost::key(NamedKey named) { script_.push_back({false, 0, true, named, 0, false, 0, {}}); }

void ScriptedHost::key_word(uint16_t word, std::initializer_list<uint8_t> console_bytes) {
    script_.push_back({false, 0, false, NamedKey::Up, 0, true, word, console_bytes});
}

void ScriptedHost::key_at(uint64_t time_ms, uint8_t ch) {
    script_.push_back({true, time_ms, false, NamedKey::Up, ch, false, 0, {}});
}

void ScriptedHost::key_now(uint8_t ch) { push_char_key(queue_, pc98_, ch); }

void ScriptedHost::key_now(NamedKey named) { push_named_key(queue_, pc98_, named); }

void ScriptedHost::deliver(const Scripted& s) {
    if (s.raw)
        queue_.push(s.word, s.bytes.data(), s.bytes.size());
    else if (s.named) {
        push_named_key(queue_, pc98_, s.named_key);
    } else {
        push_char_key(queue_, pc98_, s.ch);
    }
}

// Timed keys whose time has come join the queue.
void ScriptedHost::release_timed() {
    while (next_ < script_.size() && script_[next_].timed && script_[next_].time_ms <= now_ms)
        deliver(script_[next_++]);
}

bool ScriptedHost::key_waiting() {
    release_timed();
    return queue_.has_key();
}

void ScriptedHost::wait_key() {
    release_timed();
    if (queue_.has_key()) return;
    ++redraw_waits;
    if (next_ < script_.size()) {
        const Scripted& s = script_[next_++];
        if (s.timed) now_ms = std::max(now_ms, s.time_ms);
        deliver(s);
        return;
    }
    if (++waits_after_script > 1000) {
        std::fprintf(stderr, "scripted host: the program keeps waiting for keys after the script ended\n");
        std::abort();
    }
    VirtualHost::wait_key();  // Escape
}

uint16_t ScriptedHost::sense_key() {
    release_timed();
    return queue_.head_word();
}

void ScriptedHost::tone_on(uint16_t hz) {
    VirtualHost::tone_on(hz);
    if (on_tone) on_tone(tones.back());
}

void ScriptedHost::tone_off() {
    VirtualHost::tone_off();
    if (on_tone) on_tone(tones.back());
}

uint16_t ScriptedHost::video_mode() {
    ++video_calls;
    return VirtualHost::video_mode();
}
