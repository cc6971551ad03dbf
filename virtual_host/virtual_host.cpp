#include "virtual_host/virtual_host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

VirtualHost::VirtualHost(bool pc98) : video_ax(pc98 ? 0x0F00 : 0x5003), pc98_(pc98) { console_attach(this); }

VirtualHost::~VirtualHost() {
    if (console_host() == this) console_attach(nullptr);
}

void VirtualHost::key(uint8_t ch) { script_.push_back({false, 0, false, NamedKey::Up, ch, false, 0, {}}); }

void VirtualHost::keys(const std::string& chars) {
    for (char c : chars) key(static_cast<uint8_t>(c));
}

void VirtualHost::key(NamedKey named) { script_.push_back({false, 0, true, named, 0, false, 0, {}}); }

void VirtualHost::key_word(uint16_t word, std::initializer_list<uint8_t> console_bytes) {
    script_.push_back({false, 0, false, NamedKey::Up, 0, true, word, console_bytes});
}

void VirtualHost::key_at(uint64_t time_ms, uint8_t ch) {
    script_.push_back({true, time_ms, false, NamedKey::Up, ch, false, 0, {}});
}

void VirtualHost::key_now(uint8_t ch) { push_char_key(queue_, pc98_, ch); }

void VirtualHost::key_now(NamedKey named) { push_named_key(queue_, pc98_, named); }

void VirtualHost::deliver(const Scripted& s) {
    if (s.raw)
        queue_.push(s.word, s.bytes.data(), s.bytes.size());
    else if (s.named) {
        push_named_key(queue_, pc98_, s.named_key);
    } else {
        push_char_key(queue_, pc98_, s.ch);
    }
}

// Timed keys whose time has come join the queue.
void VirtualHost::release_timed() {
    while (next_ < script_.size() && script_[next_].timed && script_[next_].time_ms <= now_ms)
        deliver(script_[next_++]);
}

bool VirtualHost::key_waiting() {
    release_timed();
    return queue_.has_key();
}

void VirtualHost::wait_key() {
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
        std::fprintf(stderr, "test host: the program keeps waiting for keys after the script ended\n");
        std::abort();
    }
    push_char_key(queue_, pc98_, 0x1B);
}

int VirtualHost::read_byte() {
    if (!key_waiting()) wait_key();
    return queue_.next_byte();
}

uint16_t VirtualHost::sense_key() {
    release_timed();
    return queue_.head_word();
}

void VirtualHost::tone_on(uint16_t hz) {
    ToneEvent event{now_ms, hz};
    tones.push_back(event);
    if (on_tone) on_tone(event);
}

void VirtualHost::tone_off() {
    ToneEvent event{now_ms, 0};
    tones.push_back(event);
    if (on_tone) on_tone(event);
}

void VirtualHost::pause(uint16_t ms) { now_ms += ms; }

uint16_t VirtualHost::video_mode() {
    ++video_calls;
    return video_ax;
}

void VirtualHost::write_stdout(const char* bytes, std::size_t count) { stdout_bytes.append(bytes, count); }
