#include "terminal/key_decoder.h"

#include <algorithm>
#include <cwchar>
#include <string_view>

namespace {

constexpr uint8_t ESC = 0x1B;

bool is_parameter(uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool is_intermediate(uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool is_final(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

bool starts_with(std::span<const uint8_t> bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                                                        [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

bool is_prefix_of(std::span<const uint8_t> bytes, std::string_view sequence) {
    return bytes.size() < sequence.size() && starts_with(bytes, sequence.substr(0, bytes.size()));
}

}  // namespace

bool KeyDecoder::lookup(std::span<const uint8_t> bytes, DecodedKey& key) const {
    for (auto table : {first_, builtin_key_sequences()}) {
        for (const KeySequence& s : table) {
            if (s.bytes.size() == bytes.size() && starts_with(bytes, s.bytes)) {
                key = s.key;
                return true;
            }
        }
    }
    return false;
}

// The waiting bytes start with ESC: a known sequence (the longest that
// matches), one that may still become one, a control sequence of a key we do
// not know, or none at all.
KeyDecoder::Match KeyDecoder::match_sequence(std::size_t& length, DecodedKey& key) const {
    std::span<const uint8_t> bytes(bytes_.data(), count_);
    length = 0;
    bool may_grow = false;
    for (auto table : {first_, builtin_key_sequences()}) {
        for (const KeySequence& s : table) {
            if (s.bytes.size() > length && starts_with(bytes, s.bytes)) {
                length = s.bytes.size();
                key = s.key;
            } else if (is_prefix_of(bytes, s.bytes)) {
                may_grow = true;
            }
        }
    }
    if (length != 0) return Match::Key;
    if (count_ >= MAX_PENDING) return Match::NotASequence;
    if (may_grow || count_ == 1) return Match::Incomplete;

    // ESC [ parameters intermediates final, or ESC O parameters final.
    uint8_t kind = bytes_[1];
    if (kind != '[' && kind != 'O') return Match::NotASequence;
    std::size_t i = 2;
    while (i < count_ && is_parameter(bytes_[i])) ++i;
    std::size_t parameters_end = i;
    if (kind == '[')
        while (i < count_ && is_intermediate(bytes_[i])) ++i;
    if (i == count_) return Match::Incomplete;
    if (!is_final(bytes_[i])) return Match::NotASequence;
    length = i + 1;

    // Shift with a known key: "ESC [ 1 ; 2 C" is "ESC [ C", "ESC [ 3 ; 2 ~" is
    // "ESC [ 3 ~".
    std::string_view params(reinterpret_cast<const char*>(bytes_.data()) + 2, parameters_end - 2);
    if (kind == '[' && params.size() >= 3 && params.ends_with(";2") && parameters_end == i) {
        params.remove_suffix(2);
        uint8_t base[MAX_PENDING];
        std::size_t n = 0;
        base[n++] = ESC;
        base[n++] = '[';
        if (params != "1" || bytes_[i] == '~')
            for (char c : params) base[n++] = static_cast<uint8_t>(c);
        base[n++] = bytes_[i];
        if (lookup({base, n}, key)) return Match::Key;
    }
    return Match::Dropped;
}

// The waiting bytes start with a byte of 0x80 or above: one character of the
// encoding, one still incomplete, or a byte that starts none.
KeyDecoder::Match KeyDecoder::match_character(std::size_t& length, char32_t& ch) const {
    if (encoding_ == TextEncoding::Locale) {
        std::mbstate_t state{};
        wchar_t wide = 0;
        std::size_t n = std::mbrtowc(&wide, reinterpret_cast<const char*>(bytes_.data()), count_, &state);
        if (n == static_cast<std::size_t>(-2)) return Match::Incomplete;
        if (n == static_cast<std::size_t>(-1) || n == 0) return Match::NotASequence;
        length = n;
        ch = static_cast<char32_t>(wide);
        return Match::Key;
    }
    uint8_t lead = bytes_[0];
    std::size_t need = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    if (lead > 0xF4 || need == 0) return Match::NotASequence;
    char32_t value = lead & (0xFF >> (need + 1));
    for (std::size_t i = 1; i < need; ++i) {
        if (i >= count_) return Match::Incomplete;
        if ((bytes_[i] & 0xC0) != 0x80) return Match::NotASequence;
        value = (value << 6) | (bytes_[i] & 0x3F);
    }
    constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[need] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return Match::NotASequence;
    length = need;
    ch = value;
    return Match::Key;
}

void KeyDecoder::consume(std::size_t count) {
    std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(count), bytes_.begin() + static_cast<std::ptrdiff_t>(count_),
              bytes_.begin());
    std::copy(times_.begin() + static_cast<std::ptrdiff_t>(count), times_.begin() + static_cast<std::ptrdiff_t>(count_),
              times_.begin());
    count_ -= count;
}

void KeyDecoder::resolve(bool looked, uint64_t now_ns, std::vector<DecodedKey>& out) {
    while (count_ > 0) {
        bool window_passed = looked && now_ns - times_[0] >= ESCAPE_WINDOW_NS;
        std::size_t length = 1;
        if (bytes_[0] == ESC) {
            DecodedKey key{InputKey::Character, ESC};
            Match m = match_sequence(length, key);
            if (m == Match::Incomplete && !window_passed) return;
            if (m == Match::Key) out.push_back(key);
            if (m == Match::Incomplete || m == Match::NotASequence) {
                out.push_back({InputKey::Character, ESC});  // the Escape key
                length = 1;
            }
        } else if (bytes_[0] < 0x80) {
            out.push_back({InputKey::Character, bytes_[0]});
        } else {
            char32_t ch = 0;
            Match m = match_character(length, ch);
            if (m == Match::Incomplete && !window_passed) return;
            if (m == Match::Key)
                out.push_back({InputKey::Character, ch});
            else
                length = 1;  // a byte that is no character: dropped
        }
        consume(length);
    }
}

void KeyDecoder::feed(std::span<const uint8_t> bytes, uint64_t now_ns, std::vector<DecodedKey>& out) {
    for (uint8_t b : bytes) {
        bytes_[count_] = b;
        times_[count_] = now_ns;
        ++count_;
        // Resolve at every byte: a sequence is at most MAX_PENDING long, so
        // waiting bytes never fill the buffer. Bytes that come are taken as
        // in time: they were read now, but may have arrived long before.
        resolve(false, now_ns, out);
    }
}

void KeyDecoder::expire(uint64_t now_ns, std::vector<DecodedKey>& out) { resolve(true, now_ns, out); }

uint64_t KeyDecoder::deadline_ns() const { return count_ == 0 ? 0 : times_[0] + ESCAPE_WINDOW_NS; }
