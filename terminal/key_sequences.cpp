#include "terminal/key_sequences.h"

namespace {

// Row and column stay 0 here, which matters because DecodedKey's equality compares them too.
constexpr DecodedKey chr(char32_t c) { return {InputKey::Character, c}; }

constexpr DecodedKey UP{InputKey::Up}, DOWN{InputKey::Down}, LEFT{InputKey::Left}, RIGHT{InputKey::Right};
constexpr DecodedKey HOME{InputKey::Home}, END{InputKey::End}, INSERT{InputKey::Insert},
    DELETE{InputKey::Delete}, PAGE_UP{InputKey::PageUp}, PAGE_DOWN{InputKey::PageDown}, ENTER{InputKey::Enter};
constexpr DecodedKey F1{InputKey::F1}, F2{InputKey::F2}, F3{InputKey::F3}, F4{InputKey::F4}, F5{InputKey::F5},
    F6{InputKey::F6}, F7{InputKey::F7}, F8{InputKey::F8}, F9{InputKey::F9}, F10{InputKey::F10},
    F11{InputKey::F11}, F12{InputKey::F12};

constexpr KeySequence BUILTIN[] = {
    // cursor keys, normal and application mode; rxvt's shifted ones
    {"\x1b[A", UP}, {"\x1b[B", DOWN}, {"\x1b[C", RIGHT}, {"\x1b[D", LEFT},
    {"\x1bOA", UP}, {"\x1bOB", DOWN}, {"\x1bOC", RIGHT}, {"\x1bOD", LEFT},
    {"\x1b[a", UP}, {"\x1b[b", DOWN}, {"\x1b[c", RIGHT}, {"\x1b[d", LEFT},
    // editing keys (xterm, VT220, rxvt, Linux console)
    {"\x1b[H", HOME}, {"\x1bOH", HOME}, {"\x1b[1~", HOME}, {"\x1b[7~", HOME},
    {"\x1b[F", END}, {"\x1bOF", END}, {"\x1b[4~", END}, {"\x1b[8~", END},
    {"\x1b[2~", INSERT}, {"\x1b[3~", DELETE}, {"\x1b[5~", PAGE_UP}, {"\x1b[6~", PAGE_DOWN},
    // function keys: xterm, then rxvt's F1-F4, then the Linux console's F1-F5
    {"\x1bOP", F1}, {"\x1bOQ", F2}, {"\x1bOR", F3}, {"\x1bOS", F4},
    {"\x1b[15~", F5}, {"\x1b[17~", F6}, {"\x1b[18~", F7}, {"\x1b[19~", F8}, {"\x1b[20~", F9},
    {"\x1b[21~", F10}, {"\x1b[23~", F11}, {"\x1b[24~", F12},
    {"\x1b[11~", F1}, {"\x1b[12~", F2}, {"\x1b[13~", F3}, {"\x1b[14~", F4},
    {"\x1b[[A", F1}, {"\x1b[[B", F2}, {"\x1b[[C", F3}, {"\x1b[[D", F4}, {"\x1b[[E", F5},
    // The keypad in application mode (SS3). Its operators and Enter are
    // their characters. Its digit block is what urxvt and mlterm send it for
    // with NumLock off: the cursor and editing keys printed under the digits
    // (with NumLock on they send the digits themselves), and the centre key
    // (ESC O u) nothing. Read so, no keypad key runs a digit's command by
    // itself.
    {"\x1bOj", chr('*')}, {"\x1bOk", chr('+')}, {"\x1bOl", chr(',')}, {"\x1bOm", chr('-')},
    {"\x1bOo", chr('/')}, {"\x1bOX", chr('=')}, {"\x1bOM", ENTER},
    {"\x1bOp", INSERT}, {"\x1bOq", END}, {"\x1bOr", DOWN}, {"\x1bOs", PAGE_DOWN},
    {"\x1bOt", LEFT}, {"\x1bOv", RIGHT}, {"\x1bOw", HOME}, {"\x1bOx", UP},
    {"\x1bOy", PAGE_UP}, {"\x1bOn", DELETE},
};

constexpr TerminfoKey TERMINFO[] = {
    {"kcuu1", UP}, {"kcud1", DOWN}, {"kcub1", LEFT}, {"kcuf1", RIGHT},
    {"kri", UP}, {"kind", DOWN}, {"kLFT", LEFT}, {"kRIT", RIGHT},  // shifted
    {"khome", HOME}, {"kend", END}, {"kich1", INSERT}, {"kdch1", DELETE}, {"kpp", PAGE_UP}, {"knp", PAGE_DOWN},
    {"kf1", F1}, {"kf2", F2}, {"kf3", F3}, {"kf4", F4}, {"kf5", F5}, {"kf6", F6},
    {"kf7", F7}, {"kf8", F8}, {"kf9", F9}, {"kf10", F10}, {"kf11", F11}, {"kf12", F12},
    // the keypad's Enter. Not the corners of its digit block (ka1 ...): the
    // built-in table reads those codes by what the terminals send them for,
    // and entries disagree (mlterm's says ESC O q for the upper left key,
    // which mlterm sends for End).
    {"kent", ENTER},
};

}  // namespace

std::span<const KeySequence> builtin_key_sequences() { return BUILTIN; }

std::span<const TerminfoKey> terminfo_key_names() { return TERMINFO; }
