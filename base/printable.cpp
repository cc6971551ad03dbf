#include "base/printable.h"

namespace {

// The length of the valid UTF-8 character at the start of `text`, or 0 if
// its first byte does not start one (overlong forms, surrogates and code
// points above U+10FFFF are not valid).
std::size_t utf8_length(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

bool is_control(std::string_view character) {
    const auto first = static_cast<unsigned char>(character[0]);
    if (character.size() == 1) return first < 0x20 || first == 0x7F;
    // U+0080..U+009F, the C1 controls: C2 80 .. C2 9F.
    return character.size() == 2 && first == 0xC2 && static_cast<unsigned char>(character[1]) <= 0x9F;
}

// Calls `piece` with each piece of the shown text in turn: a character kept
// as it is, or the four characters of one byte's escape.
template <typename Piece>
void for_each_piece(std::string_view text, Piece&& piece) {
    static constexpr char hex[] = "0123456789ABCDEF";
    while (!text.empty()) {
        const std::size_t length = utf8_length(text);
        if (length > 0 && !is_control(text.substr(0, length))) {
            if (!piece(text.substr(0, length))) return;
            text.remove_prefix(length);
            continue;
        }
        // An escape for each byte of a control character; one for a stray byte.
        const std::size_t bytes = length > 0 ? length : 1;
        for (std::size_t i = 0; i < bytes; ++i) {
            const auto b = static_cast<unsigned char>(text[i]);
            const char escape[4] = {'\\', 'x', hex[b >> 4], hex[b & 0xF]};
            if (!piece(std::string_view(escape, 4))) return;
        }
        text.remove_prefix(bytes);
    }
}

}  // namespace

void append_printable(std::string& out, std::string_view text) {
    for_each_piece(text, [&](std::string_view piece) {
        out += piece;
        return true;
    });
}

std::string printable(std::string_view text) {
    std::string out;
    append_printable(out, text);
    return out;
}

std::size_t printable_into(std::span<char> out, std::string_view text) {
    if (out.empty()) return 0;
    std::size_t used = 0;
    for_each_piece(text, [&](std::string_view piece) {
        if (used + piece.size() + 1 > out.size()) return false;
        piece.copy(out.data() + used, piece.size());
        used += piece.size();
        return true;
    });
    out[used] = '\0';
    return used;
}
