// The byte sequences of the terminal's keys and the key each one is.
//
// The rules the key decoder follows:
// - A known sequence is one of the table below (the common xterm, VT220,
//   rxvt and Linux console ones, the keypad's application-mode SS3 ones) or
//   one of the key strings of the terminal's terminfo entry, which come
//   first. It decodes whole into its key. The program leaves the keypad in
//   numeric mode, where NumLock decides: digits with it on, the cursor and
//   editing keys with it off, as on the machines' keypads. A terminal that
//   still sends the application-mode codes has its operators and Enter as
//   their characters (+ - * / , = and Enter) and its digit block as the
//   cursor and editing keys that urxvt and mlterm send those codes for.
// - Shift with a known key (ESC [ 1;2 C) is that key.
// - Everything else the terminal may send that starts with ESC is consumed
//   whole and is no key, however long and in however many pieces it comes:
//   a control sequence of a key the machines have not (Ctrl+F5) or a report
//   (focus, device attributes), a malformed or over-long one (skipped to its
//   final byte), a string (OSC, DCS, SOS, PM, APC) up to BEL or ST, and
//   Alt with a key (ESC and a character).
// - The answer to a question for the cursor position (ESC [ row;column R)
//   is taken as such only while the host waits for one: otherwise it is
//   xterm's Shift+F3.
// - Bracketed paste: the marks ESC [ 200 ~ and ESC [ 201 ~ are no keys; the
//   text between them is keys, as if typed, but an ESC in it is never the
//   Escape key.
// - ESC alone, or followed by a control byte (Enter, ...), is the Escape
//   key; the control byte is a key of its own. ESC ESC is Alt+Escape and
//   ESC before a key's sequence Alt with that key (urxvt's ESC ESC [ C):
//   no keys, as Alt with a character is none.
// - A sequence may arrive in pieces (a slow link): its bytes are waited for
//   while each comes within ESCAPE_WINDOW_NS of the one before; when the
//   window passes, a lone ESC is the Escape key and anything unfinished is
//   dropped.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "terminal/input_keys.h"

// How long the next byte of a sequence may take: a split of up to 100 ms (a
// slow or jittery link) still decodes, with 10 ms for the reading side. It
// is also how long a lone Escape waits before it acts, which keeps it within
// the tenth of a second that still feels immediate; an Escape followed by a
// control key acts at once.
constexpr uint64_t ESCAPE_WINDOW_NS = 110'000'000;

struct DecodedKey {
    InputKey key;
    char32_t ch = 0;  // for InputKey::Character
    uint16_t row = 0, column = 0;  // for InputKey::CursorReport
    bool operator==(const DecodedKey&) const = default;
};

struct KeySequence {
    std::string_view bytes;
    DecodedKey key;
};

// The built-in known sequences.
std::span<const KeySequence> builtin_key_sequences();

// The terminfo capabilities read for the table, with the key of each.
struct TerminfoKey {
    const char* capability;
    DecodedKey key;
};
std::span<const TerminfoKey> terminfo_key_names();
