#include "terminal/width_probe.h"

#include <cstring>

AmbiguousWidth ambiguous_override(const char* value) {
    if (!value) return AmbiguousWidth::Unknown;
    if (std::strcmp(value, "wide") == 0) return AmbiguousWidth::Wide;
    if (std::strcmp(value, "narrow") == 0) return AmbiguousWidth::Narrow;
    return AmbiguousWidth::Unknown;
}

AmbiguousWidth ambiguous_from_column(int column) {
    if (column == 2) return AmbiguousWidth::Narrow;
    if (column == 3) return AmbiguousWidth::Wide;
    return AmbiguousWidth::Unknown;
}

TerminalEncoding encoding_from_column(int column) {
    if (column == 2) return TerminalEncoding::Utf8;
    // Two bytes, two characters: Latin-1 "Ã¢", or a double-byte character
    // of EUC-JP two columns wide, or two half-width katakana of Shift_JIS.
    if (column == 3) return TerminalEncoding::EightBit;
    return TerminalEncoding::Unknown;
}
