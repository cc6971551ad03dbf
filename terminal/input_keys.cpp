#include "terminal/input_keys.h"

#include "terminal/sjis_codec.h"

namespace {

// DOS/V scan codes of the other extended keys.
constexpr uint8_t DOSV_SCAN_F11 = 0x85, DOSV_SCAN_F12 = 0x86;
constexpr uint8_t DOSV_SCAN_HOME = 0x47, DOSV_SCAN_END = 0x4F, DOSV_SCAN_PAGE_UP = 0x49, DOSV_SCAN_PAGE_DOWN = 0x51,
                  DOSV_SCAN_INSERT = 0x52, DOSV_SCAN_DELETE = 0x53;
constexpr uint8_t DOSV_SCAN_NUL = 0x03;  // Ctrl+@ gives 0, then 3
// PC-98 scan codes of the editing keys: ROLL UP is the page-down key.
constexpr uint8_t PC98_SCAN_ROLL_UP = 0x36, PC98_SCAN_ROLL_DOWN = 0x37, PC98_SCAN_INS = 0x38, PC98_SCAN_DEL = 0x39,
                  PC98_SCAN_HOME = 0x3E;

bool queue_character(KeyQueue& queue, bool pc98, char32_t ch) {
    if (ch == 0) {
        if (pc98) return false;
        push_dosv_extended(queue, DOSV_SCAN_NUL);
        return true;
    }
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

bool queue_extended(KeyQueue& queue, bool pc98, uint8_t dosv_scan, uint8_t pc98_scan) {
    if (pc98) {
        if (pc98_scan == 0) return false;
        push_pc98_key(queue, pc98_scan, {});
    } else {
        push_dosv_extended(queue, dosv_scan);
    }
    return true;
}

}  // namespace

bool queue_input_key(KeyQueue& queue, bool pc98, InputKey key, char32_t ch) {
    switch (key) {
        case InputKey::Character: return queue_character(queue, pc98, ch);
        case InputKey::Up: push_named_key(queue, pc98, NamedKey::Up); return true;
        case InputKey::Down: push_named_key(queue, pc98, NamedKey::Down); return true;
        case InputKey::Left: push_named_key(queue, pc98, NamedKey::Left); return true;
        case InputKey::Right: push_named_key(queue, pc98, NamedKey::Right); return true;
        case InputKey::F1: case InputKey::F2: case InputKey::F3: case InputKey::F4: case InputKey::F5:
        case InputKey::F6: case InputKey::F7: case InputKey::F8: case InputKey::F9: case InputKey::F10: {
            int fn = static_cast<int>(key) - static_cast<int>(InputKey::F1);
            push_named_key(queue, pc98, static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + fn));
            return true;
        }
        case InputKey::F11: return queue_extended(queue, pc98, DOSV_SCAN_F11, 0);
        case InputKey::F12: return queue_extended(queue, pc98, DOSV_SCAN_F12, 0);
        case InputKey::Home: return queue_extended(queue, pc98, DOSV_SCAN_HOME, PC98_SCAN_HOME);
        case InputKey::End: return queue_extended(queue, pc98, DOSV_SCAN_END, 0);
        case InputKey::PageUp: return queue_extended(queue, pc98, DOSV_SCAN_PAGE_UP, PC98_SCAN_ROLL_DOWN);
        case InputKey::PageDown: return queue_extended(queue, pc98, DOSV_SCAN_PAGE_DOWN, PC98_SCAN_ROLL_UP);
        case InputKey::Insert: return queue_extended(queue, pc98, DOSV_SCAN_INSERT, PC98_SCAN_INS);
        case InputKey::Delete: return queue_extended(queue, pc98, DOSV_SCAN_DELETE, PC98_SCAN_DEL);
        case InputKey::Enter: return queue_character(queue, pc98, 0x0D);
        case InputKey::Backspace: return queue_character(queue, pc98, 0x08);
    }
    return false;
}
