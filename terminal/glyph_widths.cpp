#include "terminal/glyph_widths.h"

#include <cwchar>

#include "terminal/east_asian_width.h"

void GlyphWidths::set_up(const OutputCodeset* codeset, bool locale_widths) {
    codeset_ = codeset;
    locale_widths_ = locale_widths;
    cache_.fill(NOT_KNOWN);
}

void GlyphWidths::set_ambiguous(AmbiguousWidth ambiguous) {
    if (ambiguous == ambiguous_) return;
    ambiguous_ = ambiguous;
    cache_.fill(NOT_KNOWN);
}

int GlyphWidths::locale_width(char32_t glyph) const {
    if (locale_widths_) return wcwidth(static_cast<wchar_t>(glyph));
    if (glyph < 0x20 || (glyph >= 0x7F && glyph < 0xA0)) return -1;
    return east_asian_wide(glyph) ? 2 : 1;
}

int GlyphWidths::width(char32_t glyph) const {
    int8_t* slot = glyph < cache_.size() ? &cache_[glyph] : nullptr;
    if (slot && *slot != NOT_KNOWN) return *slot;
    int w = locale_width(glyph);
    if (w >= 1 && codeset_ && !codeset_->has(glyph)) w = -1;
    // Only what the locale draws in one column can be drawn wider.
    if (w == 1 && glyph >= 0x80 && east_asian_ambiguous(glyph)) {
        if (ambiguous_ == AmbiguousWidth::Wide) w = 2;
        if (ambiguous_ == AmbiguousWidth::Narrow) w = 1;
    }
    // A locale that draws ambiguous glyphs wide (a CJK codeset) where the
    // terminal is found to draw them narrow.
    if (w == 2 && ambiguous_ == AmbiguousWidth::Narrow && east_asian_ambiguous(glyph)) w = 1;
    if (slot) *slot = static_cast<int8_t>(w);
    return w;
}
