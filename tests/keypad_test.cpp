// The keypad of real terminal emulators, as their bytes were recorded under
// Xvfb (keys sent with xdotool): with NumLock off every key moves the cursor
// or does nothing, never a digit's command (8 saves, 7 loads, 9 quits ...);
// with NumLock on the keys type their digits. Both in the numeric keypad
// mode the program leaves the terminal in (ESC > after smkx) and in
// application mode, for a terminal that stays there (and a tmux pane).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/key_queue.h"
#include "terminal/input_keys.h"
#include "terminal/key_decoder.h"
#include "terminal/terminal_codes.h"

namespace {

// The keys of the digit block and the others, in the order of the rows below.
constexpr const char* KEY_NAMES[] = {"KP8/Up",   "KP2/Down",  "KP4/Left", "KP6/Right", "KP7/Home",  "KP1/End",
                                     "KP9/PgUp", "KP3/PgDn", "KP5",      "KP0/Ins",   "KP./Del",   "KPEnter",
                                     "KP+",      "KP-",       "KP*",      "KP/"};
constexpr std::size_t KEYS = std::size(KEY_NAMES);

// What the editor gets: the key, or none.
constexpr DecodedKey chr(char32_t c) { return {InputKey::Character, c}; }
constexpr DecodedKey UP{InputKey::Up}, DOWN{InputKey::Down}, LEFT{InputKey::Left}, RIGHT{InputKey::Right},
    HOME{InputKey::Home}, END{InputKey::End}, PGUP{InputKey::PageUp}, PGDN{InputKey::PageDown},
    INS{InputKey::Insert}, DEL{InputKey::Delete}, ENTER{InputKey::Enter}, NONE{InputKey::CursorReport};
const std::vector<DecodedKey> DIGITS = {chr('8'), chr('2'), chr('4'), chr('6'), chr('7'), chr('1'),
                                        chr('9'), chr('3'), chr('5'), chr('0'), chr('.'), chr('\r'),
                                        chr('+'), chr('-'), chr('*'), chr('/')};
const std::vector<DecodedKey> CURSOR = {UP,   DOWN, LEFT, RIGHT, HOME,     END,      PGUP,     PGDN,
                                        NONE, INS,  DEL,  ENTER, chr('+'), chr('-'), chr('*'), chr('/')};
// mlterm's keypad Del sends nothing with NumLock off in numeric mode.
const std::vector<DecodedKey> CURSOR_BUT_DEL = {UP,   DOWN, LEFT, RIGHT, HOME,     END,      PGUP,     PGDN,
                                                NONE, INS,  NONE, ENTER, chr('+'), chr('-'), chr('*'), chr('/')};

// alacritty's keypad Enter sends a line feed, and its centre key nothing.
const std::vector<DecodedKey> ALACRITTY_CURSOR = {UP,   DOWN, LEFT, RIGHT,     HOME,     END,      PGUP,     PGDN,
                                                  NONE, INS,  DEL,  chr('\n'), chr('+'), chr('-'), chr('*'), chr('/')};
const std::vector<DecodedKey> ALACRITTY_DIGITS = {chr('8'), chr('2'), chr('4'),  chr('6'), chr('7'), chr('1'),
                                                  chr('9'), chr('3'), chr('5'),  chr('0'), chr('.'), chr('\n'),
                                                  chr('+'), chr('-'), chr('*'), chr('/')};

// The key strings of each emulator's terminfo entry (xterm, urxvt's
// rxvt-unicode-256color, mlterm's, xterm-kitty and alacritty's own), as the
// host reads them first.
struct Capability {
    const char* name;
    const char* value;
};
const std::vector<Capability> XTERM_INFO = {
    {"kcuu1", "\x1bOA"}, {"kcud1", "\x1bOB"}, {"kcub1", "\x1bOD"}, {"kcuf1", "\x1bOC"}, {"khome", "\x1bOH"},
    {"kend", "\x1bOF"},  {"kich1", "\x1b[2~"}, {"kdch1", "\x1b[3~"}, {"kpp", "\x1b[5~"}, {"knp", "\x1b[6~"},
    {"kent", "\x1bOM"},  {"ka1", "\x1bOw"},  {"ka3", "\x1bOy"},  {"kb2", "\x1bOu"},  {"kc1", "\x1bOq"},
    {"kc3", "\x1bOs"}};
const std::vector<Capability> URXVT_INFO = {
    {"kcuu1", "\x1b[A"}, {"kcud1", "\x1b[B"}, {"kcub1", "\x1b[D"}, {"kcuf1", "\x1b[C"}, {"khome", "\x1b[7~"},
    {"kend", "\x1b[8~"}, {"kich1", "\x1b[2~"}, {"kdch1", "\x1b[3~"}, {"kpp", "\x1b[5~"}, {"knp", "\x1b[6~"},
    {"kent", "\x1bOM"},  {"ka1", "\x1bOw"},  {"ka3", "\x1bOy"},  {"kb2", "\x1bOu"},  {"kc1", "\x1bOq"},
    {"kc3", "\x1bOs"}};
const std::vector<Capability> MLTERM_INFO = {
    {"kcuu1", "\x1bOA"}, {"kcud1", "\x1bOB"}, {"kcub1", "\x1bOD"}, {"kcuf1", "\x1bOC"}, {"khome", "\x1bOH"},
    {"kend", "\x1bOF"},  {"kich1", "\x1b[2~"}, {"kdch1", "\x1b[3~"}, {"kpp", "\x1b[5~"}, {"knp", "\x1b[6~"},
    {"kent", "\x1bOM"},  {"ka1", "\x1bOq"},  {"ka3", "\x1bOs"},  {"kb2", "\x1bOr"},  {"kc1", "\x1bOp"},
    {"kc3", "\x1bOn"}};
const std::vector<Capability> KITTY_INFO = {
    {"kcuu1", "\x1bOA"}, {"kcud1", "\x1bOB"}, {"kcub1", "\x1bOD"}, {"kcuf1", "\x1bOC"}, {"khome", "\x1bOH"},
    {"kend", "\x1bOF"},  {"kich1", "\x1b[2~"}, {"kdch1", "\x1b[3~"}, {"kpp", "\x1b[5~"}, {"knp", "\x1b[6~"}};
const std::vector<Capability> ALACRITTY_INFO = {
    {"kcuu1", "\x1bOA"}, {"kcud1", "\x1bOB"}, {"kcub1", "\x1bOD"}, {"kcuf1", "\x1bOC"}, {"khome", "\x1bOH"},
    {"kend", "\x1bOF"},  {"kich1", "\x1b[2~"}, {"kdch1", "\x1b[3~"}, {"kpp", "\x1b[5~"}, {"knp", "\x1b[6~"},
    {"kent", "\x1bOM"},  {"kb2", "\x1bOE"}};

struct KeypadCase {
    const char* terminal;
    const std::vector<Capability>* terminfo;
    const char* mode;  // "numeric" (as the program sets it) or "application"
    bool numlock;
    std::vector<std::string> bytes;  // what each key sends, in KEY_NAMES order
    const std::vector<DecodedKey>* keys;
};

// The recorded bytes. NumLock on sends the digits in every mode; urxvt's
// centre key and mlterm's Del send nothing with NumLock off in numeric mode.
const std::vector<std::string> SENT_DIGITS = {"8", "2", "4", "6", "7", "1", "9", "3",
                                              "5", "0", ".", "\r", "+", "-", "*", "/"};
const std::vector<std::string> KITTY_CURSOR_BYTES = {
    "\x1bOA", "\x1bOB", "\x1bOD", "\x1bOC", "\x1bOH", "\x1bOF", "\x1b[5~", "\x1b[6~",
    "\x1bOE", "\x1b[2~", "\x1b[3~", "\r", "+", "-", "*", "/"};
const std::vector<std::string> ALACRITTY_CURSOR_BYTES = {
    "\x1bOA", "\x1bOB", "\x1bOD", "\x1bOC", "\x1bOH", "\x1bOF", "\x1b[5~", "\x1b[6~",
    "", "\x1b[2~", "\x1b[3~", "\n", "+", "-", "*", "/"};
const std::vector<std::string> ALACRITTY_DIGIT_BYTES = {"8", "2", "4", "6", "7", "1", "9", "3",
                                                        "5", "0", ".", "\n", "+", "-", "*", "/"};
const KeypadCase CASES[] = {
    {"xterm", &XTERM_INFO, "numeric", false,
     {"\x1bOA", "\x1bOB", "\x1bOD", "\x1bOC", "\x1bOH", "\x1bOF", "\x1b[5~", "\x1b[6~", "\x1bOE", "\x1b[2~",
      "\x1b[3~", "\r", "+", "-", "*", "/"},
     &CURSOR},
    {"xterm", &XTERM_INFO, "numeric", true, SENT_DIGITS, &DIGITS},
    {"xterm", &XTERM_INFO, "application", false,
     {"\x1bOA", "\x1bOB", "\x1bOD", "\x1bOC", "\x1bOH", "\x1bOF", "\x1b[5~", "\x1b[6~", "\x1bOE", "\x1b[2~",
      "\x1b[3~", "\x1bOM", "\x1bOk", "\x1bOm", "\x1bOj", "\x1bOo"},
     &CURSOR},
    {"xterm", &XTERM_INFO, "application", true, SENT_DIGITS, &DIGITS},
    {"urxvt", &URXVT_INFO, "numeric", false,
     {"\x1b[A", "\x1b[B", "\x1b[D", "\x1b[C", "\x1b[7~", "\x1b[8~", "\x1b[5~", "\x1b[6~", "", "\x1b[2~", "\x1b[3~",
      "\r", "+", "-", "*", "/"},
     &CURSOR},
    {"urxvt", &URXVT_INFO, "numeric", true, SENT_DIGITS, &DIGITS},
    {"urxvt", &URXVT_INFO, "application", false,
     {"\x1bOx", "\x1bOr", "\x1bOt", "\x1bOv", "\x1bOw", "\x1bOq", "\x1bOy", "\x1bOs", "\x1bOu", "\x1bOp", "\x1bOn",
      "\x1bOM", "\x1bOk", "\x1bOm", "\x1bOj", "\x1bOo"},
     &CURSOR},
    {"urxvt", &URXVT_INFO, "application", true, SENT_DIGITS, &DIGITS},
    {"mlterm", &MLTERM_INFO, "numeric", false,
     {"\x1bOA", "\x1bOB", "\x1bOD", "\x1bOC", "\x1bOH", "\x1bOF", "\x1b[5~", "\x1b[6~", "\x1b[E", "\x1b[2~", "",
      "\r", "+", "-", "*", "/"},
     &CURSOR_BUT_DEL},
    {"mlterm", &MLTERM_INFO, "numeric", true, SENT_DIGITS, &DIGITS},
    {"mlterm", &MLTERM_INFO, "application", false,
     {"\x1bOx", "\x1bOr", "\x1bOt", "\x1bOv", "\x1bOw", "\x1bOq", "\x1bOy", "\x1bOs", "\x1bOu", "\x1bOp", "\x1bOn",
      "\r", "\x1bOk", "\x1bOm", "\x1bOj", "\x1bOo"},
     &CURSOR},
    {"mlterm", &MLTERM_INFO, "application", true, SENT_DIGITS, &DIGITS},
    // kitty's keypad mode (smkx) leaves the keypad numeric; both modes send
    // the same, in kitty as in alacritty.
    {"kitty", &KITTY_INFO, "numeric", false, KITTY_CURSOR_BYTES, &CURSOR},
    {"kitty", &KITTY_INFO, "numeric", true, SENT_DIGITS, &DIGITS},
    {"kitty", &KITTY_INFO, "application", false, KITTY_CURSOR_BYTES, &CURSOR},
    {"kitty", &KITTY_INFO, "application", true, SENT_DIGITS, &DIGITS},
    {"alacritty", &ALACRITTY_INFO, "numeric", false, ALACRITTY_CURSOR_BYTES, &ALACRITTY_CURSOR},
    {"alacritty", &ALACRITTY_INFO, "numeric", true, ALACRITTY_DIGIT_BYTES, &ALACRITTY_DIGITS},
    {"alacritty", &ALACRITTY_INFO, "application", false, ALACRITTY_CURSOR_BYTES, &ALACRITTY_CURSOR},
    {"alacritty", &ALACRITTY_INFO, "application", true, ALACRITTY_DIGIT_BYTES, &ALACRITTY_DIGITS},
};

// The terminal's own sequences as the host builds them: each terminfo key
// name the host reads, with that entry's string.
std::vector<KeySequence> terminal_sequences(const std::vector<Capability>& entry) {
    std::vector<KeySequence> out;
    for (const TerminfoKey& name : terminfo_key_names())
        for (const Capability& c : entry)
            if (std::string(c.name) == name.capability) out.push_back({c.value, name.key});
    return out;
}

std::vector<DecodedKey> decode(KeyDecoder& decoder, const std::string& bytes) {
    std::vector<DecodedKey> out;
    decoder.feed({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, 0, out);
    decoder.expire(ESCAPE_WINDOW_NS, out);
    return out;
}

// The key words the editor reads for these keys (DOS/V): the keypad's Enter
// and the main Enter are one key there.
std::vector<uint16_t> key_words(const std::vector<DecodedKey>& keys) {
    KeyQueue queue;
    for (const DecodedKey& k : keys)
        if (k != NONE) queue_input_key(queue, false, k.key, k.ch);
    std::vector<uint16_t> words;
    while (queue.has_key()) {
        words.push_back(queue.head_word());
        std::size_t before = queue.size();
        while (queue.size() == before) queue.next_byte();
    }
    return words;
}

bool digit_command(const DecodedKey& k) {
    return k.key == InputKey::Character && ((k.ch >= '0' && k.ch <= '9') || k.ch == '.');
}

}  // namespace

TEST(Keypad, EachEmulatorWithNumLockOffMovesOrDoesNothingAndWithItOnTypesDigits) {
    for (const KeypadCase& c : CASES) {
        ASSERT_EQ(c.bytes.size(), KEYS) << c.terminal;
        std::vector<KeySequence> own = terminal_sequences(*c.terminfo);
        for (std::size_t i = 0; i < KEYS; ++i) {
            KeyDecoder decoder;
            decoder.set_sequences(own);
            std::vector<DecodedKey> got = decode(decoder, c.bytes[i]);
            std::vector<DecodedKey> want = {(*c.keys)[i]};
            std::string where = std::string(c.terminal) + ", " + c.mode + " keypad, NumLock " +
                                (c.numlock ? "on, " : "off, ") + KEY_NAMES[i];
            EXPECT_EQ(key_words(got), key_words(want)) << where;
            if (!c.numlock) {
                for (const DecodedKey& k : got) EXPECT_FALSE(digit_command(k)) << where << " runs a digit's command";
            }
            EXPECT_EQ(decoder.deadline_ns(), 0u) << where << ": bytes left waiting";
        }
    }
}

// Numeric but in a pane of tmux: TMUX set, or TERM tmux* or screen* (over
// ssh from a pane).
TEST(Keypad, LeftNumericButInAPaneOfTmux) {
    struct Case {
        const char* term;
        const char* tmux;
        bool numeric;
    };
    const Case cases[] = {
        {"xterm-256color", nullptr, true},  {"rxvt-unicode-256color", "", true},
        {"mlterm", nullptr, true},          {nullptr, nullptr, true},
        {"xterm-256color", "/tmp/tmux-1000/default,77,0", false},
        {"tmux-256color", nullptr, false},  {"screen-256color", nullptr, false},
        {"screen", nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keypad_left_numeric(c.term, c.tmux), c.numeric)
            << (c.term ? c.term : "(no TERM)") << ", TMUX " << (c.tmux ? c.tmux : "unset");
}
