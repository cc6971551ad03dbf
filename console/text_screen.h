// The emulated 80 x 25 text screen: cells of (byte, attribute word) written
// with the DOS console's rules. No I/O: hosts render it, tests read it.
#pragma once

#include <cstdint>

constexpr int SCREEN_COLUMNS = 80;
constexpr int SCREEN_ROWS = 25;

// The attribute the console has when the program starts: light grey on black
// (DOS/V) or white, not reversed (PC-98).
constexpr uint16_t START_ATTR = 0x0007;

enum CellKind : uint8_t {
    CELL_SINGLE = 0,  // a single-byte character
    CELL_LEAD = 1,    // left half of a double-width character
    CELL_TRAIL = 2,   // right half of a double-width character
};

struct Cell {
    uint8_t byte;
    uint8_t kind;
    uint16_t attr;
};

struct TextScreen {
    Cell cells[SCREEN_ROWS][SCREEN_COLUMNS];
    int column;  // 1-based output position
    int row;
    uint16_t attr;      // attribute in force
    int pending_lead;   // Shift-JIS lead byte waiting for its trail, or -1
    bool cursor_visible;
    uint32_t generation;  // bumped by every change of cells or cursor
};

extern TextScreen text_screen;

bool is_sjis_lead(uint8_t byte);

void screen_reset();  // the state at power-on: blank in START_ATTR, 1,1
void screen_set_attr(uint16_t attr);
void screen_goto(int column, int row);
void screen_put(uint8_t byte);
void screen_clear(uint16_t fill_attr);
void screen_cursor(bool visible);

// True when (column, row) holds the left half of an intact double-width pair.
bool screen_pair_at(int column, int row);

// Cell at a 1-based position.
inline const Cell& screen_cell(int column, int row) {
    return text_screen.cells[row - 1][column - 1];
}
