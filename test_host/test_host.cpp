/*
 * Plays a scripted user against a clock that moves forward only in pause and wait_key. Scripted
 * keys sit in one ordered list, and next_ marks the first not yet delivered. Each key query first
 * moves due timed keys into the queue; a wait on an empty queue then takes the next entry,
 * whatever its kind.
 */
#include "test_host/test_host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

TestHost::TestHost(bool pc98) : video_ax(pc98 ? 0x0F00 : 0x5003), pc98_(pc98) { console_attach(this); }

TestHost::~TestHost() {
    // A host attached later stays attached when this one is destroyed.
    if (console_host() == this) console_attach(nullptr);
}

void TestHost::key(uint8_t ch) { script_.push_back({false, 0, false, NamedKey::Up, ch, false, 0, {}}); }

void TestHost::keys(const std::string& chars) {
    for (char c : chars) key(static_cast<uint8_t>(c));
}

void TestHost::key(NamedKey named) { script_.push_back({false, 0, true, named, 0, false, 0, {}}); }

void TestHost::key_word(uint16_t word, std::initializer_list<uint8_t> console_bytes) {
    script_.push_back({false, 0, false, NamedKey::Up, 0, true, word, console_bytes});
}

// Entries leave the script in order, so a timed key placed behind an untimed one cannot arrive
// before it, even when its time has passed.
void TestHost::key_at(uint64_t time_ms, uint8_t ch) {
    script_.push_back({true, time_ms, false, NamedKey::Up, ch, false, 0, {}});
}

void TestHost::key_now(uint8_t ch) { push_char_key(queue_, pc98_, ch); }

void TestHost::key_now(NamedKey named) { push_named_key(queue_, pc98_, named); }

void TestHost::deliver(const Scripted& s) {
    if (s.raw)
        queue_.push(s.word, s.bytes.data(), s.bytes.size());
    else if (s.named) {
        push_named_key(queue_, pc98_, s.named_key);
    } else {
        push_char_key(queue_, pc98_, s.ch);
    }
}

// Timed keys whose time has come join the queue.
void TestHost::release_timed() {
    while (next_ < script_.size() && script_[next_].timed && script_[next_].time_ms <= now_ms)
        deliver(script_[next_++]);
}

bool TestHost::key_waiting() {
    release_timed();
    return queue_.has_key();
}

void TestHost::wait_key() {
    release_timed();
    if (queue_.has_key()) return;
    ++redraw_waits;
    if (next_ < script_.size()) {
        const Scripted& s = script_[next_++];
        // Waiting costs no real time: at 200 with the next key at 500, the clock jumps to 500.
        if (s.timed) now_ms = std::max(now_ms, s.time_ms);
        deliver(s);
        return;
    }
    // Waits 1 to 1000 past the script's end each get an Escape; the 1001st aborts.
    if (++waits_after_script > 1000) {
        std::fprintf(stderr, "test host: the program keeps waiting for keys after the script ended\n");
        std::abort();
    }
    push_char_key(queue_, pc98_, 0x1B);
}

int TestHost::read_byte() {
    if (!key_waiting()) wait_key();
    return queue_.next_byte();
}

uint16_t TestHost::sense_key() {
    release_timed();
    return queue_.head_word();
}

void TestHost::tone_on(uint16_t hz) {
    // The callback gets this local copy, which stays valid if it causes more tones to be logged.
    ToneEvent event{now_ms, hz};
    tones.push_back(event);
    if (on_tone) on_tone(event);
}

void TestHost::tone_off() {
    ToneEvent event{now_ms, 0};
    tones.push_back(event);
    if (on_tone) on_tone(event);
}

void TestHost::pause(uint16_t ms) { now_ms += ms; }

uint16_t TestHost::video_mode() {
    ++video_calls;
    return video_ax;
}

void TestHost::write_stdout(const char* bytes, std::size_t count) { stdout_bytes.append(bytes, count); }
