// What one row of the text screen shows in the terminal: a glyph per cell,
// so that every row is exactly 80 terminal columns wide whatever widths the
// terminal gives the glyphs.
#pragma once

#include <cstdint>
#include <functional>

#include "console/text_screen.h"

struct ShownCell {
    char32_t glyph;
    uint16_t attr;
    // 1: a one-column glyph; 2: a two-column glyph that also covers the next
    // cell; 0: the right half of such a glyph (nothing of its own).
    uint8_t width;
};

// The terminal's width of a glyph: 1 or 2 columns, or less than 1 for a
// glyph it cannot show.
using GlyphWidth = std::function<int(char32_t)>;

void row_glyphs(const Cell (&row)[SCREEN_COLUMNS], bool pc98, const GlyphWidth& width, ShownCell (&out)[SCREEN_COLUMNS]);
