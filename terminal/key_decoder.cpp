#include "terminal/key_decoder.h"

#include <algorithm>
#include <cwchar>
#include <string_view>

namespace {

constexpr uint8_t ESC = 0x1B, BEL = 0x07, CAN = 0x18, SUB = 0x1A, DEL = 0x7F;

bool is_parameter(uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool is_intermediate(uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool is_final(uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool is_control(uint8_t b) { return b < 0x20 || b == DEL; }
// ESC ] (OSC), ESC P (DCS), ESC X (SOS), ESC ^ (PM), ESC _ (APC): a string
// up to BEL or ST follows.
bool starts_string(uint8_t b) { return b == ']' || b == 'P' || b == 'X' || b == '^' || b == '_'; }

bool equals(std::span<const uint8_t> bytes, std::string_view sequence) {
    return bytes.size() == sequence.size() &&
           std::equal(sequence.begin(), sequence.end(), bytes.begin(),
                      [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

bool is_proper_prefix(std::span<const uint8_t> bytes, std::string_view sequence) {
    return bytes.size() < sequence.size() && equals(bytes, sequence.substr(0, bytes.size()));
}

// The numbers of "digits;digits", as a cursor position answer has them,
// each at most 65535.
bool two_numbers(std::string_view params, int& first, int& second) {
    std::size_t semicolon = params.find(';');
    if (semicolon == std::string_view::npos || semicolon == 0 || semicolon + 1 == params.size()) return false;
    int numbers[2] = {0, 0};
    std::string_view parts[2] = {params.substr(0, semicolon), params.substr(semicolon + 1)};
    for (int i = 0; i < 2; ++i) {
        if (parts[i].size() > 5) return false;
        for (char c : parts[i]) {
            if (c < '0' || c > '9') return false;
            numbers[i] = numbers[i] * 10 + (c - '0');
        }
        if (numbers[i] > 0xFFFF) return false;  // no terminal has such a row or column
    }
    first = numbers[0];
    second = numbers[1];
    return true;
}

}  // namespace

bool KeyDecoder::lookup(std::span<const uint8_t> bytes, DecodedKey& key) const {
    for (auto table : {first_, builtin_key_sequences()})
        for (const KeySequence& s : table)
            if (equals(bytes, s.bytes)) {
                key = s.key;
                return true;
            }
    return false;
}

bool KeyDecoder::known_prefix(std::span<const uint8_t> bytes) const {
    for (auto table : {first_, builtin_key_sequences()})
        for (const KeySequence& s : table)
            if (is_proper_prefix(bytes, s.bytes)) return true;
    return false;
}

void KeyDecoder::escape_key(std::vector<DecodedKey>& out) {
    // An ESC inside a paste is text that was pasted, not the key.
    if (!paste_) out.push_back({InputKey::Character, ESC});
}

void KeyDecoder::start_sequence() {
    mode_ = Mode::Sequence;
    pending_[0] = ESC;
    count_ = 1;
    alt_ = false;
}

void KeyDecoder::sequence_key(const DecodedKey& key, std::vector<DecodedKey>& out) {
    // Alt with the key (an ESC before its sequence): no key.
    if (!alt_) out.push_back(key);
    alt_ = false;
}

// A complete control sequence, ESC [ ... final or ESC O ... final: a known
// key, a cursor report, a paste mark, a shifted known key, or nothing.
void KeyDecoder::control_sequence_done(std::vector<DecodedKey>& out) {
    std::span<const uint8_t> bytes(pending_.data(), count_);
    uint8_t kind = pending_[1], final = pending_[count_ - 1];
    std::string_view params(reinterpret_cast<const char*>(pending_.data()) + 2, count_ - 3);
    to_ground();
    int first = 0, second = 0;
    if (kind == '[' && final == 'R' && report_expected_ && two_numbers(params, first, second)) {
        out.push_back({InputKey::CursorReport, 0, static_cast<uint16_t>(first), static_cast<uint16_t>(second)});
        return;
    }
    DecodedKey key{InputKey::Character, 0};
    if (lookup(bytes, key)) {
        sequence_key(key, out);
        return;
    }
    if (kind != '[') return;
    if (final == '~' && (params == "200" || params == "201")) {
        paste_ = params == "200";
        return;
    }
    // Shift with a known key: "ESC [ 1 ; 2 C" is "ESC [ C", "ESC [ 3 ; 2 ~"
    // is "ESC [ 3 ~", and xterm's "ESC [ 1 ; 2 R" (Shift+F3) is "ESC O R".
    if (params.size() >= 3 && params.ends_with(";2")) {
        params.remove_suffix(2);
        uint8_t base[MAX_PENDING];
        std::size_t n = 0;
        base[n++] = ESC;
        base[n++] = '[';
        if (params != "1" || final == '~')
            for (char c : params) base[n++] = static_cast<uint8_t>(c);
        base[n++] = final;
        if (lookup({base, n}, key)) {
            sequence_key(key, out);
            return;
        }
        if (params == "1" && final != '~') {
            const uint8_t ss3[] = {ESC, 'O', final};
            if (lookup(ss3, key)) sequence_key(key, out);
        }
    }
    // Any other: a key the machines have not, or a report nobody asked for.
}

// The byte right after the ESC: Alt+Escape, a key of its own, a string, Alt
// with a key, or the '[' or 'O' of a sequence.
void KeyDecoder::escape_follower_byte(uint8_t b, std::vector<DecodedKey>& out) {
    if (b == ESC && !alt_) {
        alt_ = true;  // Alt+Escape, or Alt with the key whose sequence follows
        return;
    }
    if (b == ESC) {
        start_sequence();  // a third ESC: the Alt+Escape before it is no key
        return;
    }
    if (is_control(b)) {
        // Escape followed by a key that no sequence has: both are keys
        // (after Alt+Escape, only the other key).
        if (!alt_) escape_key(out);
        to_ground();
        step(b, out);
        return;
    }
    if (starts_string(b)) {
        to_ground();
        mode_ = Mode::SkipString;
        return;
    }
    if (alt_ && b != '[' && b != 'O') {
        to_ground();  // Alt+Escape, no key, then a character of its own
        step(b, out);
        return;
    }
    if (b != '[' && b != 'O') {
        // Alt with a key: ESC and the character, neither of them a key.
        to_ground();
        if (b >= 0x80) {
            swallow_character_ = true;
            step(b, out);
        }
        return;
    }
    pending_[count_++] = b;
}

void KeyDecoder::sequence_byte(uint8_t b, std::vector<DecodedKey>& out) {
    if (count_ == 1) {
        escape_follower_byte(b, out);
        return;
    }
    if (b == ESC) {
        start_sequence();  // the sequence broke off: what was there is dropped
        return;
    }
    if (b == CAN || b == SUB) {
        to_ground();
        return;
    }
    if (is_control(b)) return;  // inside a sequence: ignored, as terminals do
    if (b >= 0x80 || count_ == MAX_PENDING) {
        // No key has such a sequence: skip it to its end.
        to_ground();
        mode_ = Mode::SkipControl;
        if (is_final(b)) to_ground();
        return;
    }
    pending_[count_++] = b;
    sequence_grown(b, out);
}

// A sequence that b, its newest byte, has grown: a key, a finished sequence,
// a prefix of a known one, one still going, or malformed.
void KeyDecoder::sequence_grown(uint8_t b, std::vector<DecodedKey>& out) {
    std::span<const uint8_t> bytes(pending_.data(), count_);
    DecodedKey key{InputKey::Character, 0};
    if (report_expected_ && b == 'R') {
        control_sequence_done(out);
        return;
    }
    if (lookup(bytes, key)) {
        to_ground();
        sequence_key(key, out);
        return;
    }
    if (known_prefix(bytes)) return;
    if (is_final(b)) {
        control_sequence_done(out);
        return;
    }
    // ESC [ takes parameters, then intermediates, then the final byte; ESC O
    // parameters and the final byte only. Out of that order: malformed.
    bool csi = pending_[1] == '[';
    bool in_order = is_parameter(b) ? !(csi && is_intermediate(pending_[count_ - 2])) : csi;
    if (!in_order) {
        to_ground();
        mode_ = Mode::SkipControl;
    }
}

// The pending bytes start with a byte of 0x80 or above: one character of the
// encoding, one still incomplete, or a byte that starts none.
void KeyDecoder::character_byte(uint8_t b, std::vector<DecodedKey>& out) {
    pending_[count_++] = b;
    std::size_t length = 0;
    char32_t ch = 0;
    enum { Done, Incomplete, Invalid } result = Invalid;
    if (encoding_ == TextEncoding::Locale) {
        std::mbstate_t state{};
        wchar_t wide = 0;
        std::size_t n = std::mbrtowc(&wide, reinterpret_cast<const char*>(pending_.data()), count_, &state);
        if (n == static_cast<std::size_t>(-2)) {
            result = Incomplete;
        } else if (n != static_cast<std::size_t>(-1) && n != 0) {
            // glibc's UTF-8 takes the old five- and six-byte forms too: a
            // value past Unicode, or a surrogate, is no character.
            ch = static_cast<char32_t>(wide);
            bool scalar = ch <= 0x10FFFF && !(ch >= 0xD800 && ch <= 0xDFFF);
            result = scalar ? Done : Invalid;
            length = n;
        }
    } else {
        uint8_t lead = pending_[0];
        std::size_t need = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
        if (lead <= 0xF4 && need != 0) {
            char32_t value = lead & (0xFF >> (need + 1));
            result = Done;
            for (std::size_t i = 1; i < need && result == Done; ++i) {
                if (i >= count_)
                    result = Incomplete;
                else if ((pending_[i] & 0xC0) != 0x80)
                    result = Invalid;
                else
                    value = (value << 6) | (pending_[i] & 0x3F);
            }
            constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
            if (result == Done && (value < smallest[need] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)))
                result = Invalid;
            length = need;
            ch = value;
        }
    }
    if (result == Incomplete && count_ < MAX_PENDING) return;
    if (result == Done) {
        if (!swallow_character_) out.push_back({InputKey::Character, ch});
        swallow_character_ = false;
        // Bytes after the character (a locale's decoder may have stopped
        // short of them) are taken anew.
        std::array<uint8_t, MAX_PENDING> rest = pending_;
        std::size_t total = count_;
        to_ground();
        for (std::size_t i = length; i < total; ++i) step(rest[i], out);
        return;
    }
    // The first byte starts no character: dropped; the others are taken anew.
    swallow_character_ = false;
    std::array<uint8_t, MAX_PENDING> rest = pending_;
    std::size_t total = count_;
    to_ground();
    for (std::size_t i = 1; i < total; ++i) step(rest[i], out);
}

void KeyDecoder::step(uint8_t b, std::vector<DecodedKey>& out) {
    switch (mode_) {
        case Mode::Ground:
            if (b == ESC) {
                start_sequence();
            } else if (b < 0x80) {
                out.push_back({InputKey::Character, b});
            } else {
                mode_ = Mode::Character;
                count_ = 0;
                character_byte(b, out);
            }
            return;
        case Mode::Sequence: sequence_byte(b, out); return;
        case Mode::Character: character_byte(b, out); return;
        case Mode::SkipControl:
            if (b == ESC)
                start_sequence();
            else if (is_final(b) || b == CAN || b == SUB)
                to_ground();
            return;
        case Mode::SkipString:
            if (b == ESC)
                mode_ = Mode::StringEscape;
            else if (b == BEL || b == CAN || b == SUB)
                to_ground();
            return;
        case Mode::StringEscape:
            if (b == '\\') {
                to_ground();  // ST
                return;
            }
            // The string ended without its terminator; the ESC begins
            // whatever comes next.
            start_sequence();
            sequence_byte(b, out);
            return;
    }
}

void KeyDecoder::feed(std::span<const uint8_t> bytes, uint64_t now_ns, std::vector<DecodedKey>& out) {
    // Bytes that come are taken as in time: they were read now, but may have
    // arrived long before.
    for (uint8_t b : bytes) {
        last_ns_ = now_ns;
        step(b, out);
    }
}

void KeyDecoder::expire(uint64_t now_ns, std::vector<DecodedKey>& out) {
    if (now_ns < last_ns_ || now_ns - last_ns_ < ESCAPE_WINDOW_NS) return;
    // A lone ESC is the Escape key; ESC ESC is Alt+Escape, none.
    if (mode_ == Mode::Sequence && count_ == 1 && !alt_) escape_key(out);
    // Anything else unfinished (a sequence cut short, Alt with a sequence's
    // letter, a string without its end, part of a character) is dropped.
    to_ground();
    swallow_character_ = false;
    // A paste ends with its mark; one that lost it ends when the terminal
    // falls quiet.
    paste_ = false;
}

uint64_t KeyDecoder::deadline_ns() const {
    return mode_ == Mode::Ground && !paste_ ? 0 : last_ns_ + ESCAPE_WINDOW_NS;
}
