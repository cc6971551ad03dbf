// The byte sequences of the terminal's keys and the key each one is.
//
// The rules the key decoder follows:
// - A known sequence is one of the table below (the common xterm, VT220,
//   rxvt and Linux console ones, the keypad's application-mode SS3 ones) or
//   one of the key strings of the terminal's terminfo entry, which come
//   first. It decodes whole into its key. Keypad keys give the ASCII code of
//   their character, as the machines' keypads do: + - * / . , = 0-9 and Enter.
// - A complete control sequence that is not known (ESC [ parameters final,
//   or ESC O final: a key the machines have not, such as Ctrl+F5) is
//   dropped whole. Shift with a known key (ESC [ 1;2 C) is that key.
// - ESC alone, or ESC followed by bytes that neither are nor can still
//   become a sequence, is the Escape key; the bytes after it are keys of
//   their own. There is no Alt+key.
// - A sequence may arrive in pieces (a slow link): the bytes after ESC are
//   waited for up to ESCAPE_WINDOW_NS, counted from the ESC; when the window
//   passes with the sequence still incomplete, the ESC is the Escape key.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "terminal/input_keys.h"

// How long the rest of a sequence may take after its ESC: a split of up to
// 100 ms (a slow or jittery link) still decodes, with 10 ms for the reading
// side. It is also how long a lone Escape waits before it acts, which keeps
// it within the tenth of a second that still feels immediate; an Escape
// followed by any other key acts at once.
constexpr uint64_t ESCAPE_WINDOW_NS = 110'000'000;

struct DecodedKey {
    InputKey key;
    char32_t ch = 0;  // for InputKey::Character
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
