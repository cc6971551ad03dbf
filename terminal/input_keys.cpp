/*
 * Sends a terminal key down one of two routes, characters by their code and the other keys by
 * their place in the enum, and reports whether anything was queued.
 */
#include "terminal/input_keys.h"

#include "terminal/sjis_codec.h"

namespace {

bool queue_character(KeyQueue& queue, bool pc98, char32_t ch) {
    if (ch == 0) {
        if (pc98) return false;
        push_dosv_extended(queue, DOSV_SCAN_NUL);
        return true;
    }
    // Comes before the ASCII test, so that 0x7F and 0x08 queue the same key.
    if (ch == 0x7F) ch = 0x08;  // the terminal's backspace
    if (ch < 0x80) {
        push_char_key(queue, pc98, static_cast<uint8_t>(ch));
        return true;
    }
    uint8_t bytes[2];
    std::size_t n = unicode_to_sjis(ch, bytes);
    if (n == 0) return false;
    queue.push(bytes[0], bytes, n);
    return true;
}

// The terminal's keys without a character are the machines' keys of the
// same name, in the same order.
constexpr NamedKey named(InputKey key) {
    // Up gives 0 and F1, four places on, gives 4; a key added to one enum alone shifts those after
    // it.
    return static_cast<NamedKey>(static_cast<int>(key) - static_cast<int>(InputKey::Up));
}
// Two keys swapped between these points, such as Home and End, would still compile.
static_assert(named(InputKey::Up) == NamedKey::Up && named(InputKey::F1) == NamedKey::F1 &&
              named(InputKey::F12) == NamedKey::F12 && named(InputKey::Delete) == NamedKey::Delete);

}  // namespace

bool queue_input_key(KeyQueue& queue, bool pc98, InputKey key, char32_t ch) {
    switch (key) {
        case InputKey::Character: return queue_character(queue, pc98, ch);
        case InputKey::Enter: return queue_character(queue, pc98, 0x0D);
        case InputKey::Backspace: return queue_character(queue, pc98, 0x08);
        // Kept out of the default, which would cast its offset of 24 to a NamedKey.
        case InputKey::CursorReport: return false;
        default: return push_named_key(queue, pc98, named(key));
    }
}
