// The keys without a character of both machines: the one table of their scan
// codes, and of what the PC-98 console input makes of each, from which the
// keyboards of every host are built.
#pragma once

#include <array>
#include <cstdint>

enum class NamedKey : uint8_t {
    Up, Down, Left, Right,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Home, End, PageUp, PageDown, Insert, Delete,
};
constexpr std::size_t NAMED_KEY_COUNT = 22;

struct KeyScanCodes {
    NamedKey key;
    uint8_t dosv;  // 0: the machine has no such key
    uint8_t pc98;
    // The PC-98 console's bytes for the key (the factory settings: control
    // codes for the cursor keys, ESC sequences for the function keys); none
    // gives the console a 0.
    uint8_t pc98_console[2];
    uint8_t pc98_console_count;
};

// In the order of NamedKey. On the PC-98, ROLL UP is the page-down key and
// ROLL DOWN the page-up key; HOME/CLR is Home; it has no End, F11 or F12.
constexpr std::array<KeyScanCodes, NAMED_KEY_COUNT> KEY_SCAN_CODES = {{
    {NamedKey::Up, 0x48, 0x3A, {0x0B}, 1},
    {NamedKey::Down, 0x50, 0x3D, {0x0A}, 1},
    {NamedKey::Left, 0x4B, 0x3B, {0x08}, 1},
    {NamedKey::Right, 0x4D, 0x3C, {0x0C}, 1},
    {NamedKey::F1, 0x3B, 0x62, {0x1B, 'S'}, 2},
    {NamedKey::F2, 0x3C, 0x63, {0x1B, 'T'}, 2},
    {NamedKey::F3, 0x3D, 0x64, {0x1B, 'U'}, 2},
    {NamedKey::F4, 0x3E, 0x65, {0x1B, 'V'}, 2},
    {NamedKey::F5, 0x3F, 0x66, {0x1B, 'W'}, 2},
    {NamedKey::F6, 0x40, 0x67, {0x1B, 'X'}, 2},
    {NamedKey::F7, 0x41, 0x68, {0x1B, 'Y'}, 2},
    {NamedKey::F8, 0x42, 0x69, {0x1B, 'Z'}, 2},
    {NamedKey::F9, 0x43, 0x6A, {0x1B, '['}, 2},
    {NamedKey::F10, 0x44, 0x6B, {0x1B, '\\'}, 2},
    {NamedKey::F11, 0x85, 0, {}, 0},
    {NamedKey::F12, 0x86, 0, {}, 0},
    {NamedKey::Home, 0x47, 0x3E, {}, 0},
    {NamedKey::End, 0x4F, 0, {}, 0},
    {NamedKey::PageUp, 0x49, 0x37, {}, 0},
    {NamedKey::PageDown, 0x51, 0x36, {}, 0},
    {NamedKey::Insert, 0x52, 0x38, {}, 0},
    {NamedKey::Delete, 0x53, 0x39, {}, 0},
}};

constexpr const KeyScanCodes& scan_codes(NamedKey key) { return KEY_SCAN_CODES[static_cast<std::size_t>(key)]; }

constexpr bool scan_table_in_order() {
    for (std::size_t i = 0; i < KEY_SCAN_CODES.size(); ++i)
        if (static_cast<std::size_t>(KEY_SCAN_CODES[i].key) != i) return false;
    return true;
}
static_assert(scan_table_in_order());

// DOS/V: Ctrl+@ (a NUL character) gives 0, then 3.
constexpr uint8_t DOSV_SCAN_NUL = 0x03;
