// Turns the bytes the terminal sends into keys, by the rules and the table of
// terminal/key_sequences.h. Pure: bytes and their arrival times in, keys out,
// so the tests can give any split and timing.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "terminal/key_sequences.h"

enum class TextEncoding : uint8_t {
    Utf8,    // characters arrive as UTF-8
    Locale,  // in the multibyte encoding of the C locale set now (mbrtowc)
};

class KeyDecoder {
public:
    // Sequences searched before the built-in ones: the terminal's own.
    void set_sequences(std::span<const KeySequence> first) { first_ = first; }
    void set_encoding(TextEncoding encoding) { encoding_ = encoding; }
    // While on, ESC [ row ; column R is the answer to a question for the
    // cursor position (InputKey::CursorReport), not a key.
    void expect_cursor_report(bool on) { report_expected_ = on; }

    // Decodes bytes read at now_ns; appends the keys they complete to out.
    // Bytes that may be the start of a sequence wait for more.
    void feed(std::span<const uint8_t> bytes, uint64_t now_ns, std::vector<DecodedKey>& out);
    // The terminal was looked at, at now_ns, and had nothing more: resolves
    // what waits whose window has passed. Only such a look ends a window;
    // bytes read late (the program was busy) still complete their sequence.
    void expire(uint64_t now_ns, std::vector<DecodedKey>& out);
    // When what waits resolves if nothing more arrives; 0 when nothing waits.
    uint64_t deadline_ns() const;
    // Whether the bytes waiting may still become a key (an ESC, the start of
    // a key's sequence, part of a character); a string being skipped is none.
    bool key_pending() const { return mode_ == Mode::Sequence || mode_ == Mode::Character; }
    // Inside a bracketed paste.
    bool pasting() const { return paste_; }

private:
    // The longest sequence of a key that is buffered; a control sequence
    // longer than this is skipped to its end without being kept.
    static constexpr std::size_t MAX_PENDING = 32;

    enum class Mode : uint8_t {
        Ground,         // between keys
        Sequence,       // pending_ holds ESC and what followed it so far
        Character,      // pending_ holds the start of a multibyte character
        SkipControl,    // inside a control sequence that is no key, to its final byte
        SkipString,     // inside OSC, DCS, SOS, PM or APC, to BEL or ST
        StringEscape,   // an ESC inside such a string: ST if '\' follows
    };

    void step(uint8_t b, std::vector<DecodedKey>& out);
    void sequence_byte(uint8_t b, std::vector<DecodedKey>& out);
    void escape_follower_byte(uint8_t b, std::vector<DecodedKey>& out);
    void sequence_grown(uint8_t b, std::vector<DecodedKey>& out);
    void character_byte(uint8_t b, std::vector<DecodedKey>& out);
    void control_sequence_done(std::vector<DecodedKey>& out);
    bool lookup(std::span<const uint8_t> bytes, DecodedKey& key) const;
    bool known_prefix(std::span<const uint8_t> bytes) const;
    void escape_key(std::vector<DecodedKey>& out);
    void sequence_key(const DecodedKey& key, std::vector<DecodedKey>& out);
    void start_sequence();
    void to_ground() {
        mode_ = Mode::Ground;
        count_ = 0;
    }

    std::span<const KeySequence> first_;
    TextEncoding encoding_ = TextEncoding::Utf8;
    bool report_expected_ = false;
    bool paste_ = false;
    bool swallow_character_ = false;  // the character after an ESC: Alt+character
    bool alt_ = false;                // the sequence pending came after an extra ESC
    Mode mode_ = Mode::Ground;
    std::array<uint8_t, MAX_PENDING> pending_{};
    std::size_t count_ = 0;
    uint64_t last_ns_ = 0;  // arrival of the last byte
};
