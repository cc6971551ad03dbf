// The keys of the user's terminal as the emulated machine's keyboard gives
// them: the entries of the key queue for each key, on DOS/V or PC-98.
#pragma once

#include <cstdint>

#include "console/key_queue.h"

enum class InputKey : uint8_t {
    Character,  // a character, given as Unicode
    Up, Down, Left, Right,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Home, End, PageUp, PageDown, Insert, Delete,
    Enter, Backspace,
    CursorReport,  // the terminal's answer to a question for the cursor position: no key
};

// Queues a key. A character is ASCII, a half-width katakana or a double-byte
// character of code page 932 (its two bytes arrive one after the other); a
// character the code page lacks, and a key the machine has not, is dropped.
// Returns whether anything was queued.
bool queue_input_key(KeyQueue& queue, bool pc98, InputKey key, char32_t ch = 0);
