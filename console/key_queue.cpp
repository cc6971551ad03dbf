#include "console/key_queue.h"

bool KeyQueue::push(uint16_t word, const uint8_t* bytes, std::size_t count) {
    if (full()) return false;
    QueuedKey key{};
    key.word = word;
    for (std::size_t i = 0; i < count && key.count < sizeof key.bytes; ++i) key.bytes[key.count++] = bytes[i];
    if (key.count == 0) key.bytes[key.count++] = 0;  // every key gives the console something
    keys_[(head_ + count_) % KEY_QUEUE_CAPACITY] = key;
    ++count_;
    return true;
}

int KeyQueue::next_byte() {
    if (count_ == 0) return -1;
    QueuedKey& key = keys_[head_];
    int byte = key.bytes[key.consumed++];
    if (key.consumed >= key.count) {
        head_ = (head_ + 1) % KEY_QUEUE_CAPACITY;
        --count_;
    }
    return byte;
}

void push_dosv_char(KeyQueue& queue, uint8_t ch) { queue.push(ch, {ch}); }

void push_dosv_extended(KeyQueue& queue, uint8_t scan) {
    queue.push(static_cast<uint16_t>(scan << 8), {0, scan});
}

void push_pc98_char(KeyQueue& queue, uint8_t ch) { queue.push(ch, {ch}); }

void push_pc98_key(KeyQueue& queue, uint8_t scan, std::initializer_list<uint8_t> console_bytes) {
    queue.push(static_cast<uint16_t>(scan << 8), console_bytes);
}

void push_named_key(KeyQueue& queue, bool pc98, NamedKey key) {
    int fn = static_cast<int>(key) - static_cast<int>(NamedKey::F1);
    if (!pc98) {
        switch (key) {
            case NamedKey::Up: return push_dosv_extended(queue, DOSV_SCAN_UP);
            case NamedKey::Down: return push_dosv_extended(queue, DOSV_SCAN_DOWN);
            case NamedKey::Left: return push_dosv_extended(queue, DOSV_SCAN_LEFT);
            case NamedKey::Right: return push_dosv_extended(queue, DOSV_SCAN_RIGHT);
            default: return push_dosv_extended(queue, static_cast<uint8_t>(DOSV_SCAN_F1 + fn));
        }
    }
    // The PC-98 console turns the cursor keys into control codes and the
    // function keys into ESC sequences (their factory settings).
    switch (key) {
        case NamedKey::Up: return push_pc98_key(queue, PC98_SCAN_UP, {0x0B});
        case NamedKey::Down: return push_pc98_key(queue, PC98_SCAN_DOWN, {0x0A});
        case NamedKey::Left: return push_pc98_key(queue, PC98_SCAN_LEFT, {0x08});
        case NamedKey::Right: return push_pc98_key(queue, PC98_SCAN_RIGHT, {0x0C});
        default:
            return push_pc98_key(queue, static_cast<uint8_t>(PC98_SCAN_F1 + fn),
                                 {0x1B, static_cast<uint8_t>('S' + fn)});
    }
}

void push_char_key(KeyQueue& queue, bool pc98, uint8_t ch) {
    if (pc98)
        push_pc98_char(queue, ch);
    else
        push_dosv_char(queue, ch);
}
