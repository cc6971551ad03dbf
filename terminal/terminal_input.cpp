#include "terminal/terminal_input.h"

#include <curses.h>

#include <vector>

#include "terminal/input_keys.h"
#include "terminal/terminal_display.h"

namespace {

constexpr wint_t ESCAPE = 0x1B;
constexpr wint_t CTRL_L = 0x0C;

struct TerminalKey {
    bool code;  // a curses key code, not a character
    wint_t value;
};

bool translate_code(wint_t code, InputKey& key) {
    switch (code) {
        case KEY_UP: case KEY_SR: key = InputKey::Up; return true;
        case KEY_DOWN: case KEY_SF: key = InputKey::Down; return true;
        case KEY_LEFT: case KEY_SLEFT: key = InputKey::Left; return true;
        case KEY_RIGHT: case KEY_SRIGHT: key = InputKey::Right; return true;
        case KEY_HOME: key = InputKey::Home; return true;
        case KEY_END: key = InputKey::End; return true;
        case KEY_PPAGE: key = InputKey::PageUp; return true;
        case KEY_NPAGE: key = InputKey::PageDown; return true;
        case KEY_IC: key = InputKey::Insert; return true;
        case KEY_DC: key = InputKey::Delete; return true;
        case KEY_ENTER: key = InputKey::Enter; return true;
        case KEY_BACKSPACE: key = InputKey::Backspace; return true;
        default: break;
    }
    if (code >= static_cast<wint_t>(KEY_F(1)) && code <= static_cast<wint_t>(KEY_F(12))) {
        key = static_cast<InputKey>(static_cast<int>(InputKey::F1) + static_cast<int>(code - KEY_F(1)));
        return true;
    }
    return false;
}

}  // namespace

InputResult drain_terminal_keys(TerminalDisplay& display, KeyQueue& queue, bool pc98) {
    InputResult result;
    std::vector<TerminalKey> keys;
    for (;;) {
        wint_t ch = 0;
        int got = display.read_key(ch);
        if (got == ERR) break;
        keys.push_back({got == KEY_CODE_YES, ch});
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const TerminalKey& k = keys[i];
        result.any = true;
        if (k.code) {
            InputKey key;
            if (translate_code(k.value, key)) queue_input_key(queue, pc98, key);
            continue;
        }
        if (k.value == ESCAPE && i + 1 < keys.size() && !keys[i + 1].code) {
            ++i;  // Alt+key
            continue;
        }
        if (k.value == CTRL_L) {
            result.repaint = true;
            continue;
        }
        queue_input_key(queue, pc98, InputKey::Character, static_cast<char32_t>(k.value));
    }
    return result;
}
