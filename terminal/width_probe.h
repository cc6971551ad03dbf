// Finding how the terminal draws an East Asian ambiguous glyph: the host
// writes one (━) in the top-left cell and asks where the cursor went (CSI 6n);
// the answer, ESC [ row ; column R, says column 2 for one column and 3 for
// two. Whatever else arrives meanwhile is the user's typing and goes on to
// the keys.
#pragma once

#include <string>
#include <string_view>

#include "terminal/glyph_widths.h"

// The glyph the probe writes.
constexpr char32_t PROBE_GLYPH = U'━';

// How long start-up waits for the answer, in milliseconds. A terminal
// emulator or tmux on the same machine answers within a few milliseconds;
// over ssh the answer takes one network round trip, which stays under this
// on all but the longest links. A terminal that never answers costs this
// once, and the locale's width holds then.
constexpr int PROBE_WAIT_MS = 150;
// After that an answer that comes late is still taken (and never read as
// keys) for this long.
constexpr int PROBE_LATE_MS = 3000;

// The environment variable that overrides the probe: "wide" or "narrow".
constexpr const char* AMBIGUOUS_VARIABLE = "ZIMBELA_AMBIGUOUS";

// The override's value; Unknown when it is unset or neither word.
AmbiguousWidth ambiguous_override(const char* value);

// The width a cursor position answer gives, the glyph having been written in
// column 1: Unknown for any other place than columns 2 and 3.
AmbiguousWidth ambiguous_from_column(int column);

// Picks the cursor position answer out of the bytes read from the terminal,
// which may come in pieces and amid typed keys.
class CursorReportScanner {
public:
    // Takes bytes read from the terminal; returns those that are not part of
    // the answer, in order (a possible start of it is held back until it is
    // complete or cannot be one).
    std::string feed(std::string_view bytes);
    // The bytes held back, given up when no answer is to come.
    std::string flush();

    bool answered() const { return column_ > 0; }
    int row() const { return row_; }
    int column() const { return column_; }

private:
    std::string held_;
    int row_ = 0, column_ = 0;
};
