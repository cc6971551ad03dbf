/*
 * Keeps a song's timing without real waiting: pause moves the clock, and the tone calls stamp
 * their log entries with it.
 */
#include "virtual_host/virtual_host.h"

VirtualHost::VirtualHost(bool pc98) : video_ax(pc98 ? 0x0F00 : 0x5003), pc98_(pc98) { console_attach(this); }

VirtualHost::~VirtualHost() {
    // A host attached since then stays attached.
    if (console_host() == this) console_attach(nullptr);
}

bool VirtualHost::key_waiting() { return queue_.has_key(); }

void VirtualHost::wait_key() {
    // Escape is pushed only when the queue is empty, so queued keys are read first.
    if (!queue_.has_key()) push_char_key(queue_, pc98_, 0x1B);
}

int VirtualHost::read_byte() {
    if (!key_waiting()) wait_key();
    return queue_.next_byte();
}

uint16_t VirtualHost::sense_key() { return queue_.head_word(); }

void VirtualHost::tone_on(uint16_t hz) { tones.push_back({now_ms, hz}); }

void VirtualHost::tone_off() { tones.push_back({now_ms, 0}); }

// On a new host, tone_on(440), pause(100), tone_off() logs {0, 440}, {100, 0}.
void VirtualHost::pause(uint16_t ms) { now_ms += ms; }

uint16_t VirtualHost::video_mode() { return video_ax; }

void VirtualHost::write_stdout(const char* bytes, std::size_t count) { stdout_bytes.append(bytes, count); }
