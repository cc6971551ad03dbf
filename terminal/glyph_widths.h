// How many columns the user's terminal gives a glyph: the locale's width
// (wcwidth), East Asian ambiguous glyphs made two columns where the terminal
// draws them so, and nothing (-1) for a glyph the output codeset lacks.
#pragma once

#include <array>
#include <cstdint>

#include "terminal/output_codeset.h"

// How the terminal draws the East Asian ambiguous glyphs: as the locale
// says (Unknown), or found (by asking the terminal) or set to one or two
// columns.
enum class AmbiguousWidth { Unknown, Narrow, Wide };

class GlyphWidths {
public:
    // locale_widths: wcwidth knows the glyphs (a UTF-8 or the codeset's
    // locale); otherwise the built-in Unicode widths stand in.
    void set_up(const OutputCodeset* codeset, bool locale_widths);
    void set_ambiguous(AmbiguousWidth ambiguous);
    AmbiguousWidth ambiguous() const { return ambiguous_; }

    // 1 or 2 columns, or less than 1 for a glyph the terminal cannot show.
    int width(char32_t glyph) const;

private:
    int locale_width(char32_t glyph) const;

    const OutputCodeset* codeset_ = nullptr;
    bool locale_widths_ = true;
    AmbiguousWidth ambiguous_ = AmbiguousWidth::Unknown;
    // Widths of the first plane, found on first use: NOT_KNOWN not yet.
    static constexpr int8_t NOT_KNOWN = -128;
    mutable std::array<int8_t, 0x10000> cache_ = [] {
        std::array<int8_t, 0x10000> a;
        a.fill(NOT_KNOWN);
        return a;
    }();
};
