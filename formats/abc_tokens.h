// The tokens of a line of ABC music: what the text at a position starts
// (a note, a bar line, a field, a decoration, a tuplet, a chord, an
// overlay, ...), from its first characters. The reader of the events acts
// on each kind with a handler of its own (formats/abc_events.h), and the
// voice scan looks for notes with it (formats/abc_voices.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/abc_text.h"

namespace abc {

enum class TokenKind : uint8_t {
    Comment,         // % to the end of the line
    Blank,           // spaces, line continuations, beam breaks and other signs with no sound
    Annotation,      // "Am7" or "^text"
    Decoration,      // !trill! +trill+, or a lone ! of old line breaks
    Grace,           // {...}
    DottedBar,       // .| a dotted bar line
    Tuplet,          // (3 (3:2:2
    OverlayOpen,     // (&
    Slur,            // ( (' (,
    Overlay,         // &
    OverlayClose,    // &)
    Tie,             // -
    Broken,          // > >> < <<
    InlineField,     // [K:G]
    Ending,          // [1 [2,3
    TextEnding,      // ["text"
    Bar,             // | || |] [| :| |: :: and a lone dashed :
    Chord,           // [CEG]
    Note,            // ^c' =B,,3/2
    Rest,            // z x
    BarRest,         // Z X with a count of bars
    Spacer,          // y with its width
    DecorationSign,  // ~ . H-W h-w
    Unknown,
};
constexpr std::size_t TOKEN_KINDS = static_cast<std::size_t>(TokenKind::Unknown) + 1;

// The kind of token at s[i] (i < s.size()).
TokenKind token_at(const LineText& s, std::size_t i);

// Where a token that holds no music (a comment, an annotation, a
// decoration, grace notes, an inline field) ends, so that a scan can step
// over it; for any other kind one character on.
std::size_t skip_token(const LineText& s, std::size_t i, TokenKind kind);

}  // namespace abc
