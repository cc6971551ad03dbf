// Turns the bytes the terminal sends into keys, by the rules and the table of
// terminal/key_sequences.h. Pure: bytes and their arrival times in, keys out,
// so the start-up probe can hand back bytes that were not its answer and the
// tests can give any split and timing.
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

    // Decodes bytes read at now_ns; appends the keys they complete to out.
    // Bytes that may be the start of a sequence wait for more.
    void feed(std::span<const uint8_t> bytes, uint64_t now_ns, std::vector<DecodedKey>& out);
    // The terminal was looked at, at now_ns, and had nothing more: resolves
    // the waiting bytes whose window has passed. Only such a look ends a
    // window; bytes read late (the program was busy) still complete their
    // sequence.
    void expire(uint64_t now_ns, std::vector<DecodedKey>& out);
    // When the waiting bytes resolve if nothing more arrives; 0 when none wait.
    uint64_t deadline_ns() const;

private:
    static constexpr std::size_t MAX_PENDING = 32;  // longer than any key's sequence

    enum class Match { Key, Dropped, Incomplete, NotASequence };
    Match match_sequence(std::size_t& length, DecodedKey& key) const;
    bool lookup(std::span<const uint8_t> bytes, DecodedKey& key) const;
    Match match_character(std::size_t& length, char32_t& ch) const;
    void resolve(bool looked, uint64_t now_ns, std::vector<DecodedKey>& out);
    void consume(std::size_t count);

    std::span<const KeySequence> first_;
    TextEncoding encoding_ = TextEncoding::Utf8;
    std::array<uint8_t, MAX_PENDING> bytes_{};
    std::array<uint64_t, MAX_PENDING> times_{};  // arrival of each byte
    std::size_t count_ = 0;
};
