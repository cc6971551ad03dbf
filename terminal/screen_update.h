// The bytes that bring a terminal from what it shows to what the text
// screen holds: only the cells that differ, reached by the cheapest cursor
// motion (or by writing over a short run of unchanged cells when that costs
// fewer bytes), with attribute changes only where the style changes. A
// hidden cursor that the terminal cannot hide waits in the bottom-right
// cell.
#pragma once

#include <cstdint>
#include <string>

#include "terminal/attr_colours.h"
#include "terminal/row_glyphs.h"
#include "console/text_screen.h"

// What the user's terminal understands, as byte strings (from terminfo in
// the real programs). Rows and columns count from 0.
class TerminalCodes {
public:
    virtual ~TerminalCodes() = default;
    virtual std::string move(int row, int column) const = 0;  // absolute cursor address
    virtual std::string column(int column) const = 0;         // within the row, or "" if the terminal has none
    virtual std::string forward(int count) const = 0;         // cursor right, or ""
    // Attributes from one style to another ("" when they are the same).
    virtual std::string style(const CellStyle& from, const CellStyle& to) const = 0;
    virtual std::string clear() const = 0;  // whole screen blank in the default style, cursor home
    // "" for a terminal that cannot hide its cursor: the update then parks
    // it in the bottom-right cell after each frame.
    virtual std::string cursor_shown(bool shown) const = 0;
    // Appends the bytes of a glyph (UTF-8 unless the terminal's codeset is
    // another).
    virtual void glyph(std::string& out, char32_t ch) const;
};

// One terminal cell as it is to be shown.
struct TerminalCell {
    char32_t glyph;
    uint8_t width;  // 1, 2 (covers the next cell too) or 0 (covered)
    CellStyle style;
    bool operator==(const TerminalCell&) const = default;
};

struct TerminalScreen {
    TerminalCell cells[SCREEN_ROWS][SCREEN_COLUMNS];
    bool cursor_visible;
    int cursor_row, cursor_column;  // 0-based
};

// Appends the UTF-8 bytes of a character.
void append_utf8(std::string& out, char32_t ch);

class ScreenUpdate {
public:
    // Forget what the terminal shows: the next update clears it and writes
    // every cell (start, Ctrl-L, resize, return from a suspension).
    void forget() {
        known_ = false;
        cursor_shown_ = -1;
        pen_ = UNKNOWN_STYLE;
    }

    // A style no cell has: the step to any style from it resets everything.
    static constexpr CellStyle UNKNOWN_STYLE{-2, -2, true, true, true, true};

    // The bytes that make the terminal show `want`.
    std::string update(const TerminalScreen& want, const TerminalCodes& codes);

private:
    std::string move_to(int row, int column, const TerminalScreen& want, const TerminalCodes& codes);
    void write_cell(std::string& out, int row, int column, const TerminalCell& cell, const TerminalCodes& codes);

    bool known_ = false;
    TerminalCell shown_[SCREEN_ROWS][SCREEN_COLUMNS]{};
    CellStyle pen_ = DEFAULT_CELL_STYLE;
    int row_ = -1, column_ = -1;  // where the terminal's cursor is; -1 unknown
    int cursor_shown_ = -1;       // -1 unknown
};
