// Keys waiting to be read, as both machines see them: the keyboard BIOS word
// of each key (scan code high, character low) and the bytes the console
// input makes of it (DOS/V: an extended key is 0 then its scan code).
//
// The queue holds KEY_QUEUE_CAPACITY keys, about twice the keyboard buffer
// of the machines: a key typed while it is full is dropped, as the BIOS
// drops it, so a flood of keys costs no memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "console/scan_codes.h"

struct QueuedKey {
    uint16_t word;      // keyboard BIOS word
    uint8_t bytes[4];   // console input bytes
    uint8_t count;      // number of bytes
    uint8_t consumed;   // bytes already read
};

constexpr std::size_t KEY_QUEUE_CAPACITY = 32;

class KeyQueue {
public:
    // Both return false when the queue is full and the key was dropped.
    bool push(uint16_t word, std::initializer_list<uint8_t> bytes) { return push(word, bytes.begin(), bytes.size()); }
    bool push(uint16_t word, const uint8_t* bytes, std::size_t count);
    bool has_key() const { return count_ != 0; }
    bool full() const { return count_ == KEY_QUEUE_CAPACITY; }
    uint16_t head_word() const { return count_ == 0 ? 0 : keys_[head_].word; }
    int next_byte();  // -1 when empty; the key leaves the queue with its last byte
    void clear() { head_ = count_ = 0; }
    std::size_t size() const { return count_; }

private:
    std::array<QueuedKey, KEY_QUEUE_CAPACITY> keys_{};
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

// The queue entries for the keys of each machine.
// DOS/V: a character byte, or an extended key (0, scan).
void push_dosv_char(KeyQueue& queue, uint8_t ch);
void push_dosv_extended(KeyQueue& queue, uint8_t scan);
// PC-98: a key with a character (its console byte), or a key without one:
// the word scan << 8 and the console's bytes for it.
void push_pc98_char(KeyQueue& queue, uint8_t ch);
void push_pc98_key(KeyQueue& queue, uint8_t scan, std::initializer_list<uint8_t> console_bytes);

// Queue a key without a character the way the given machine delivers it
// (pc98 false: DOS/V), by the table of console/scan_codes.h; false when the
// machine has no such key.
bool push_named_key(KeyQueue& queue, bool pc98, NamedKey key);
// Queue an ordinary character the way the given machine delivers it.
void push_char_key(KeyQueue& queue, bool pc98, uint8_t ch);
