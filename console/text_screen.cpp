/*
 * Interprets console output byte by byte and keeps the resulting cells, position and attribute in
 * the global text_screen. screen_put handles control codes, joins a Shift-JIS lead byte with the
 * byte after it, and hands characters to put_single or put_pair, which wrap and scroll as needed.
 * A lead byte waits in pending_lead between calls, so a character may be split across writes.
 * Changes to the cells raise generation, by which a display notices them.
 */
#include "console/text_screen.h"

#include "console/console.h"

TextScreen text_screen;

namespace {

// Leaves the attribute alone: a blanked half of a pair keeps its colours, while callers that clear
// set their own.
void blank_cell(Cell& cell) {
    cell.byte = ' ';
    cell.kind = CELL_SINGLE;
}

void scroll_up() {
    for (int r = 1; r < SCREEN_ROWS; ++r)
        for (int c = 0; c < SCREEN_COLUMNS; ++c) text_screen.cells[r - 1][c] = text_screen.cells[r][c];
    for (auto& cell : text_screen.cells[SCREEN_ROWS - 1]) {
        blank_cell(cell);
        cell.attr = text_screen.attr;
    }
}

void next_row() {
    if (++text_screen.row > SCREEN_ROWS) {
        text_screen.row = SCREEN_ROWS;
        scroll_up();
    }
}

// Called when the position has passed column 80.
void wrap() {
    text_screen.column = 1;
    // With con_wrap_scroll off the row stays, and further output overwrites the same line from
    // column 1.
    if (con_wrap_scroll) next_row();
}

// Before a cell is overwritten: with repair on, blank the other half of the
// double-width character it belongs to.
void cut_pair(int c0, int r0) {
    Cell* row = text_screen.cells[r0];
    if (!con_dbcs_repair) return;
    // Both halves must still match: a lead whose neighbour is no longer a trail has nothing left
    // to repair.
    if (row[c0].kind == CELL_LEAD && c0 + 1 < SCREEN_COLUMNS && row[c0 + 1].kind == CELL_TRAIL)
        blank_cell(row[c0 + 1]);
    else if (row[c0].kind == CELL_TRAIL && c0 > 0 && row[c0 - 1].kind == CELL_LEAD)
        blank_cell(row[c0 - 1]);
}

void write_cell(int c0, int r0, uint8_t byte, uint8_t kind) {
    Cell& cell = text_screen.cells[r0][c0];
    cell.byte = byte;
    cell.kind = kind;
    cell.attr = text_screen.attr;
}

void put_single(uint8_t byte) {
    int c0 = text_screen.column - 1, r0 = text_screen.row - 1;
    cut_pair(c0, r0);
    write_cell(c0, r0, byte, CELL_SINGLE);
    if (++text_screen.column > SCREEN_COLUMNS) wrap();
}

void put_pair(uint8_t lead, uint8_t trail) {
    // A pair is not split across rows: at column 80 it wraps first and leaves that last cell
    // untouched.
    if (text_screen.column == SCREEN_COLUMNS) wrap();
    int c0 = text_screen.column - 1, r0 = text_screen.row - 1;
    // The pair replaces both cells; a pair it cuts on either side is repaired
    // (or not) as for single writes.
    cut_pair(c0, r0);
    // The second cell may be the lead of another pair, whose trail would otherwise be left alone.
    cut_pair(c0 + 1, r0);
    write_cell(c0, r0, lead, CELL_LEAD);
    write_cell(c0 + 1, r0, trail, CELL_TRAIL);
    text_screen.column += 2;
    if (text_screen.column > SCREEN_COLUMNS) wrap();
}

}  // namespace

bool is_sjis_lead(uint8_t byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

void screen_reset() {
    text_screen.attr = START_ATTR;
    text_screen.pending_lead = -1;
    text_screen.cursor_visible = true;
    screen_clear(START_ATTR);
}

void screen_set_attr(uint16_t attr) { text_screen.attr = attr; }

void screen_goto(int column, int row) {
    // A position off the screen is ignored whole, not clamped, which keeps the cell indexes in
    // range.
    if (column < 1 || column > SCREEN_COLUMNS || row < 1 || row > SCREEN_ROWS) return;
    text_screen.column = column;
    text_screen.row = row;
}

void screen_put(uint8_t byte) {
    ++text_screen.generation;
    // Comes before the control codes: whatever byte follows a lead is its trail, even 10 or 13.
    if (text_screen.pending_lead >= 0) {
        uint8_t lead = static_cast<uint8_t>(text_screen.pending_lead);
        text_screen.pending_lead = -1;
        put_pair(lead, byte);
        return;
    }
    switch (byte) {
        case 7:  // bell: nothing on the screen
            return;
        case 8:
            if (text_screen.column > 1) --text_screen.column;
            return;
        case 9: {
            // Stops are at 1, 9, 17 and so on: column 3 gives 9, and column 75 gives 81, which
            // fills the row to its end.
            int next = ((text_screen.column - 1) / 8 + 1) * 8 + 1;
            while (text_screen.column < next && text_screen.column <= SCREEN_COLUMNS) {
                int c = text_screen.column;
                put_single(' ');
                // After a wrap the column is 1 again, below next, so without this the loop would
                // go on filling blanks.
                if (text_screen.column <= c) break;  // wrapped
            }
            return;
        }
        case 10:
            next_row();
            return;
        case 13:
            text_screen.column = 1;
            return;
        default:
            break;
    }
    if (is_sjis_lead(byte)) {
        text_screen.pending_lead = byte;
        return;
    }
    put_single(byte);
}

void screen_clear(uint16_t fill_attr) {
    for (auto& row : text_screen.cells)
        for (auto& cell : row) {
            blank_cell(cell);
            cell.attr = fill_attr;
        }
    text_screen.column = 1;
    text_screen.row = 1;
    // A lead byte from before the clear must not join the first byte written after it.
    text_screen.pending_lead = -1;
    ++text_screen.generation;
}

void screen_cursor(bool visible) {
    text_screen.cursor_visible = visible;
    ++text_screen.generation;
}

bool screen_pair_at(int column, int row) {
    // Column 80 is refused because a lead there has no cell to its right.
    if (column < 1 || column >= SCREEN_COLUMNS || row < 1 || row > SCREEN_ROWS) return false;
    return screen_cell(column, row).kind == CELL_LEAD && screen_cell(column + 1, row).kind == CELL_TRAIL;
}
