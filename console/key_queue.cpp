/*
 * Keeps typed keys in a ring buffer that is read in two ways: whole, as the BIOS word at the head,
 * or piecemeal, as console bytes. The push helpers encode a key for one machine; next_byte drains
 * the head entry. Both views share head_ and count_, so a key's word stays visible until its last
 * byte is taken.
 */
#include "console/key_queue.h"

bool KeyQueue::push(uint16_t word, const uint8_t* bytes, std::size_t count) {
    if (full()) return false;
    QueuedKey key{};
    key.word = word;
    for (std::size_t i = 0; i < count && key.count < sizeof key.bytes; ++i) key.bytes[key.count++] = bytes[i];
    if (key.count == 0) key.bytes[key.count++] = 0;  // every key gives the console something
    // Wraps round the array: with head_ at 30 and 5 keys waiting, the new key lands in slot 3.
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

bool push_named_key(KeyQueue& queue, bool pc98, NamedKey key) {
    const KeyScanCodes& codes = scan_codes(key);
    if (!pc98) {
        if (codes.dosv == 0) return false;
        push_dosv_extended(queue, codes.dosv);
        return true;
    }
    if (codes.pc98 == 0) return false;
    // Up becomes word 0x3A00 with byte 0x0B; Home has no console bytes, so push supplies a 0.
    queue.push(static_cast<uint16_t>(codes.pc98 << 8), codes.pc98_console, codes.pc98_console_count);
    return true;
}

void push_char_key(KeyQueue& queue, bool pc98, uint8_t ch) {
    if (pc98)
        push_pc98_char(queue, ch);
    else
        push_dosv_char(queue, ch);
}
