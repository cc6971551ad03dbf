// The one place where the program waits for the user.
#pragma once

#include <cstdint>

// A character byte, or scan code x 256 for a key without a character.
using KeyCode = uint16_t;

constexpr KeyCode KEY_ESCAPE = 0x1B;
constexpr KeyCode KEY_UP_DOSV = 0x4800, KEY_UP_PC98 = 0x3A00;
constexpr KeyCode KEY_DOWN_DOSV = 0x5000, KEY_DOWN_PC98 = 0x3D00;
constexpr KeyCode KEY_LEFT_DOSV = 0x4B00, KEY_LEFT_PC98 = 0x3B00;
constexpr KeyCode KEY_RIGHT_DOSV = 0x4D00, KEY_RIGHT_PC98 = 0x3C00;

// Throws away everything typed ahead, then waits for one key.
KeyCode read_key();
