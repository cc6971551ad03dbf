#include "terminal/row_glyphs.h"

#include "terminal/glyphs.h"

namespace {

// The glyph that stands for a double-byte code without a character.
constexpr char32_t UNKNOWN_DOUBLE = U'〓';

// The glyph itself when the terminal shows it in one column, else its ASCII
// stand-in.
char32_t one_column(char32_t glyph, const GlyphWidth& width) {
    if (glyph < 0x80 || width(glyph) == 1) return glyph;
    return static_cast<char32_t>(ascii_stand_in(glyph));
}

}  // namespace

void row_glyphs(const Cell (&row)[SCREEN_COLUMNS], bool pc98, const GlyphWidth& width, ShownCell (&out)[SCREEN_COLUMNS]) {
    for (int c = 0; c < SCREEN_COLUMNS; ++c) {
        const Cell& cell = row[c];
        if (cell.kind == CELL_LEAD && c + 1 < SCREEN_COLUMNS && row[c + 1].kind == CELL_TRAIL) {
            const Cell& trail = row[c + 1];
            char32_t glyph = double_byte_glyph(cell.byte, trail.byte, pc98);
            if (glyph == 0) glyph = UNKNOWN_DOUBLE;
            if (width(glyph) == 2) {
                out[c] = {glyph, cell.attr, 2};
                out[c + 1] = {U' ', trail.attr, 0};
            } else {
                // One column wide here (East-Asian ambiguous glyphs such as
                // box drawing and ♭ ♯ ♪): spread over both cells.
                GlyphPair halves = spread_narrow_glyph(glyph);
                out[c] = {one_column(halves.left, width), cell.attr, 1};
                out[c + 1] = {one_column(halves.right, width), trail.attr, 1};
            }
            ++c;
            continue;
        }
        if (cell.kind != CELL_SINGLE) {
            out[c] = {U' ', cell.attr, 1};  // half of a cut double-width character
            continue;
        }
        out[c] = {one_column(single_byte_glyph(cell.byte, pc98), width), cell.attr, 1};
    }
}
