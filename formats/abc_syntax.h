// The small pieces of ABC syntax that the tokenizer, the field readers and
// the voice scan share: character classes, numbers and length multipliers,
// field lines and the end of a tune.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "formats/abc_ratio.h"
#include "formats/abc_text.h"

namespace abc {

// The most of a field, an inline field or a %%MIDI directive that is read:
// far beyond any real one, and little beside the memory a tune may take.
constexpr std::size_t FIELD_LIMIT = 1 << 20;
constexpr const char* FIELD_TOO_LONG = "fields of more than a megabyte are not supported";
constexpr uint8_t PERCUSSION_CHANNEL = 9;

inline int letter_index(char c) {
    static constexpr char LETTERS[] = "CDEFGAB";
    const char upper = to_upper(c);
    for (int i = 0; i < 7; ++i)
        if (LETTERS[i] == upper) return i;
    return -1;
}

inline bool is_note_letter(char c) { return (c >= 'A' && c <= 'G') || (c >= 'a' && c <= 'g'); }
inline bool is_space(char c) { return c == ' ' || c == '\t'; }
inline bool is_accidental(char c) { return c == '^' || c == '_' || c == '='; }

// The letters that stand for decorations (~ H-W h-w, and those U: may
// redefine); the note letters and the rests and spacer are not among them.
inline bool is_decoration_letter(char c) {
    return (c >= 'H' && c <= 'W') || (c >= 'h' && c <= 'w') || c == '~' || c == '.';
}

inline std::string_view trim(std::string_view s) {
    while (!s.empty() && (is_space(s.front()) || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (is_space(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

inline std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = to_lower(c);
    return out;
}

// A field line "K:value": a letter, or + for a continuation, then a colon.
inline bool is_field(const LineText& line) {
    if (line.size() < 2 || line[1] != ':') return false;
    const char c = line[0];
    return is_upper(c) || is_lower(c) || c == '+';
}

// The line after the last of a tune: an empty one, or the next tune's X:.
inline bool ends_tune(TextReader& text, const LineSpan& span) {
    const LineText line(text, span.begin, span.size);
    return line.skip_blank(0) == line.size() || (is_field(line) && line[0] == 'X');
}

// A whole number at s[i..], moving i past it; false when there is none.
template <class Text>
bool read_number(const Text& s, std::size_t& i, int64_t& value) {
    if (i >= s.size() || !is_digit(s[i])) return false;
    value = 0;
    while (i < s.size() && is_digit(s[i]) && value < 1'000'000'000) value = value * 10 + (s[i++] - '0');
    while (i < s.size() && is_digit(s[i])) ++i;
    return true;
}

// A number with an optional sign, as %%MIDI transpose and octave= give it.
inline bool read_signed(std::string_view s, int64_t& value, bool& negative) {
    std::size_t i = 0;
    negative = !s.empty() && s[0] == '-';
    if (negative || (!s.empty() && s[0] == '+')) ++i;
    return read_number(s, i, value);
}

// A length multiplier after a note: 3, /, //, 3/2, /4 ...
template <class Text>
Ratio read_multiplier(const Text& s, std::size_t& i) {
    int64_t num = 1;
    read_number(s, i, num);
    Ratio r = whole(num);
    while (i < s.size() && s[i] == '/') {
        ++i;
        int64_t den = 2;
        read_number(s, i, den);
        r = r / whole(den == 0 ? 1 : den);
    }
    return r;
}

// The voice id of a V: field's value, s[from..to): its first word.
inline std::string voice_id(const LineText& s, std::size_t from, std::size_t to) {
    while (from < to && (is_space(s[from]) || s[from] == '\r')) ++from;
    while (to > from && (is_space(s[to - 1]) || s[to - 1] == '\r')) --to;
    std::size_t end = from;
    while (end < to && !is_space(s[end]) && s[end] != ']') ++end;
    return s.copy(from, std::min(end - from, FIELD_LIMIT));
}

}  // namespace abc
