// What the host asks the terminal at start-up, by writing a glyph in the
// top-left cell and asking where the cursor went (CSI 6n; the answer,
// ESC [ row ; column R, comes through the key decoder):
// 1. whether it takes UTF-8: "â" as the two bytes of its UTF-8 (0xC3 0xA2,
//    neither of them a C1 control of an 8-bit terminal) moves a UTF-8
//    terminal's cursor one column and any 8-bit or double-byte one two;
// 2. then, where the text is written as UTF-8 or a codeset that has it,
//    how wide it draws an East Asian ambiguous glyph (━): column 2 for one
//    column, 3 for two.
// A terminal that does not answer keeps the locale's rules.
#pragma once

#include <string_view>

#include "terminal/glyph_widths.h"

// The glyphs the probe writes.
constexpr std::string_view PROBE_ENCODING_BYTES = "\xC3\xA2";  // â in UTF-8
constexpr char32_t PROBE_GLYPH = U'━';

// How long a frame that is not plain ASCII waits for an answer, in
// milliseconds, from its question. A terminal emulator or tmux on the same
// machine answers within a few milliseconds; over ssh the answer takes one
// network round trip, which stays under this on all but the longest links. A
// terminal that never answers costs this once, and the locale's rules hold
// then.
constexpr int PROBE_WAIT_MS = 150;
// After that an answer that comes late is still taken (and never read as
// keys) for this long from the first question.
constexpr int PROBE_LATE_MS = 3000;

// The environment variable that overrides the ambiguous width: "wide" or
// "narrow".
constexpr const char* AMBIGUOUS_VARIABLE = "ZIMBELA_AMBIGUOUS";

// The override's value; Unknown when it is unset or neither word.
AmbiguousWidth ambiguous_override(const char* value);

// The width a cursor position answer gives, the glyph having been written in
// column 1: Unknown for any other place than columns 2 and 3.
AmbiguousWidth ambiguous_from_column(int column);

// What the answer to the first question says.
enum class TerminalEncoding { Unknown, Utf8, EightBit };
TerminalEncoding encoding_from_column(int column);
