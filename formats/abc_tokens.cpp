/*
 * Classifies a position in a music line by its first one to three characters, and steps over what
 * starts there. Nothing is remembered between calls, so a scan must pass skip_token the kind that
 * token_at gave for the same position. Stepping into an annotation by single characters would turn
 * its letters into notes.
 */
#include "formats/abc_tokens.h"

#include "formats/abc_syntax.h"

namespace abc {

namespace {

TokenKind after_parenthesis(char next) {
    if (is_digit(next)) return TokenKind::Tuplet;
    if (next == '&') return TokenKind::OverlayOpen;
    return TokenKind::Slur;
}

TokenKind after_bracket(const LineText& s, std::size_t i, char next) {
    // The colon tells [K:G] from a chord such as [CEG], which also starts with a letter.
    if ((is_upper(next) || is_lower(next)) && i + 2 < s.size() && s[i + 2] == ':')
        return TokenKind::InlineField;
    if (is_digit(next)) return TokenKind::Ending;
    if (next == '"') return TokenKind::TextEnding;
    if (next == '|') return TokenKind::Bar;
    return TokenKind::Chord;
}

}  // namespace

TokenKind token_at(const LineText& s, std::size_t i) {
    const char c = s[i];
    // At the end of the line the NUL matches no second character, so a last ( is a slur and a last
    // [ a chord.
    const char next = i + 1 < s.size() ? s[i + 1] : '\0';
    switch (c) {
        case '%': return TokenKind::Comment;
        case ' ': case '\t': case '\\': case '`': case '$': case '*': case ')': case ']': return TokenKind::Blank;
        case '"': return TokenKind::Annotation;
        case '!': case '+': return TokenKind::Decoration;
        case '{': return TokenKind::Grace;
        case '(': return after_parenthesis(next);
        case '&': return next == ')' ? TokenKind::OverlayClose : TokenKind::Overlay;
        case '-': return TokenKind::Tie;
        case '>': case '<': return TokenKind::Broken;
        case '[': return after_bracket(s, i, next);
        case '|': case ':': return TokenKind::Bar;
        case 'z': case 'x': return TokenKind::Rest;
        case 'Z': case 'X': return TokenKind::BarRest;
        case 'y': return TokenKind::Spacer;
        default: break;
    }
    // Must come before the decoration test, which takes a dot too.
    if (c == '.' && next == '|') return TokenKind::DottedBar;
    if (is_accidental(c) || is_note_letter(c)) return TokenKind::Note;
    if (is_decoration_letter(c)) return TokenKind::DecorationSign;
    return TokenKind::Unknown;
}

std::size_t skip_token(const LineText& s, std::size_t i, TokenKind kind) {
    // An unclosed token runs to the end of the line.
    auto past = [&](char close, std::size_t from) {
        const std::size_t at = s.find(close, from);
        return at == LineText::npos ? s.size() : at + 1;
    };
    switch (kind) {
        case TokenKind::Comment: return s.size();
        case TokenKind::Annotation: return past('"', i + 1);
        case TokenKind::Grace: return past('}', i);
        case TokenKind::InlineField: return past(']', i);
        // The closing sign must come before any blank or bar line. "!trill!c" goes on at 7, the c;
        // in "!c d" the search stops at the space, so only the ! is passed and c remains a note.
        case TokenKind::Decoration: {
            const char c = s[i];
            std::size_t close = i + 1;
            while (close < s.size() && s[close] != c && !is_space(s[close]) && s[close] != '|') ++close;
            return close < s.size() && s[close] == c ? close + 1 : i + 1;
        }
        default: return i + 1;
    }
}

}  // namespace abc
