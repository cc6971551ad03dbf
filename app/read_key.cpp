#include "app/read_key.h"

#include "console/console.h"
#include "screen/machine_profile.h"

KeyCode read_key() {
    while (kbd_hit()) kbd_getc();

    if (detect_machine() == MACHINE_PC98) {
        // The keyboard BIOS sees the key first; kbd_wait blocks until it is
        // there instead of spinning on the sense call.
        while (pc98_kbd_sense() == 0) kbd_wait();
        uint16_t word = pc98_kbd_sense();
        if ((word & 0xFF) == 0) return word;  // left queued; the next flush takes it
        if (kbd_hit()) return static_cast<KeyCode>(kbd_getc());
        return word;
    }

    while (!kbd_hit()) kbd_wait();
    KeyCode c = static_cast<KeyCode>(kbd_getc());
    if (c != 0) return c;
    if (!kbd_hit()) return 0;
    return static_cast<KeyCode>(kbd_getc() * 256);
}
