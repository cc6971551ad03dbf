// What a cell of the text screen shows, as Unicode: the machine's glyph for
// a single byte, the character of a double-byte code, and how a double-width
// character is spread over its two cells when the terminal draws its glyph
// one column wide.
#pragma once

#include <cstdint>

// The glyph of a single-byte cell; ' ' where the machine shows nothing.
// DOS/V: ASCII, the IBM PC glyphs for 0x01-0x1F and 0x7F, half-width
// katakana for 0xA1-0xDF. PC-98: ASCII, the arrows 0x1C-0x1F, half-width
// katakana.
char32_t single_byte_glyph(uint8_t byte, bool pc98);

// The character of a double-byte code; 0 when the machine has none. The
// PC-98 machine adds the NEC ruled-line codes 0x86A2-0x86E1.
char32_t double_byte_glyph(uint8_t lead, uint8_t trail, bool pc98);

// The two one-column glyphs that stand for a double-width character whose
// glyph is one column wide: box drawing continues its horizontal strokes
// into the other cell (━ gives ━━, ┿ gives ┿━, ┐ gives ─┐), anything else
// is followed by a blank (♭ gives "♭ ").
struct GlyphPair {
    char32_t left;
    char32_t right;
};
GlyphPair spread_narrow_glyph(char32_t glyph);

// An ASCII stand-in for a glyph the terminal cannot show (a codeset that
// lacks it, or a glyph that would take two columns in one cell): box
// drawing by its strokes (-, =, |, +), arrows as ^ v < >, the full-width
// letters and digits as themselves, # and b for the accidentals, '?' for
// the rest.
char ascii_stand_in(char32_t glyph);
