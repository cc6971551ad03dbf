#include "terminal/screen_update.h"

namespace {

// A blank shows only its background: its foreground colour and boldness
// do not matter (unless it is reversed or underlined).
bool plain_blank(const TerminalCell& cell) {
    return cell.glyph == U' ' && cell.width == 1 && !cell.style.reverse && !cell.style.underline;
}

bool looks_the_same(const TerminalCell& a, const TerminalCell& b) {
    if (a == b) return true;
    return plain_blank(a) && plain_blank(b) && a.style.bg == b.style.bg && a.style.blink == b.style.blink;
}

// The style to write a cell in, given the pen: a blank keeps the pen when
// the background is right.
const CellStyle& style_to_write(const TerminalCell& cell, const CellStyle& pen) {
    if (plain_blank(cell) && pen.bg == cell.style.bg && pen.blink == cell.style.blink && !pen.reverse &&
        !pen.underline)
        return pen;
    return cell.style;
}

}  // namespace

void append_utf8(std::string& out, char32_t ch) {
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | ch >> 6);
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        out += static_cast<char>(0xE0 | ch >> 12);
        out += static_cast<char>(0x80 | (ch >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | ch >> 18);
        out += static_cast<char>(0x80 | (ch >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (ch >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

void TerminalCodes::glyph(std::string& out, char32_t ch) const { append_utf8(out, ch); }

// The cheapest way from the cursor's place to (row, column): an address, a
// column move, a move right, or writing the cells in between again.
std::string ScreenUpdate::move_to(int row, int column, const TerminalScreen& want, const TerminalCodes& codes) {
    if (row == row_ && column == column_) return {};
    std::string best = codes.move(row, column);
    if (row == row_ && column_ >= 0) {
        std::string by_column = codes.column(column);
        if (!by_column.empty() && by_column.size() < best.size()) best = by_column;
        if (column > column_) {
            std::string right = codes.forward(column - column_);
            if (!right.empty() && right.size() < best.size()) best = right;
            // The cells in between are what the terminal already shows, so
            // writing them again changes nothing but moves the cursor.
            std::string rewrite;
            CellStyle pen = pen_;
            bool possible = true;
            for (int c = column_; c < column && rewrite.size() < best.size(); ++c) {
                const TerminalCell& cell = want.cells[row][c];
                if (cell.width == 0 || c + cell.width > column) {
                    possible = false;  // a wide glyph across the target
                    break;
                }
                const CellStyle& style = style_to_write(cell, pen);
                rewrite += codes.style(pen, style);
                pen = style;
                codes.glyph(rewrite, cell.glyph);
                c += cell.width - 1;
            }
            if (possible && rewrite.size() < best.size()) {
                pen_ = pen;
                best = rewrite;
            }
        }
    }
    row_ = row;
    column_ = column;
    return best;
}

void ScreenUpdate::write_cell(std::string& out, int row, int column, const TerminalCell& cell,
                              const TerminalCodes& codes) {
    CellStyle style = style_to_write(cell, pen_);
    out += codes.style(pen_, style);
    pen_ = style;
    codes.glyph(out, cell.glyph);
    shown_[row][column] = cell;
    if (cell.width == 2 && column + 1 < SCREEN_COLUMNS) shown_[row][column + 1] = {U' ', 0, cell.style};
    column_ = column + cell.width;
    // In the last column the cursor waits at the margin; where it goes next
    // differs between terminals.
    if (column_ >= SCREEN_COLUMNS) row_ = column_ = -1;
}

std::string ScreenUpdate::update(const TerminalScreen& want, const TerminalCodes& codes) {
    std::string out;
    if (!known_) {
        out += codes.style(pen_, DEFAULT_CELL_STYLE);
        if (cursor_shown_ != 0) out += codes.cursor_shown(false);
        cursor_shown_ = 0;
        out += codes.clear();
        pen_ = DEFAULT_CELL_STYLE;
        row_ = column_ = 0;
        for (auto& r : shown_)
            for (auto& cell : r) cell = {0, 1, DEFAULT_CELL_STYLE};  // no glyph: every cell differs
        known_ = true;
    }
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        for (int c = 0; c < SCREEN_COLUMNS; ++c) {
            const TerminalCell& cell = want.cells[r][c];
            if (looks_the_same(cell, shown_[r][c])) continue;
            int start = cell.width == 0 && c > 0 ? c - 1 : c;  // the covered half: its wide glyph
            const TerminalCell& first = want.cells[r][start];
            out += move_to(r, start, want, codes);
            write_cell(out, r, start, first, codes);
            c = start + (first.width == 2 ? 1 : 0);
        }
    }
    if (want.cursor_visible) {
        out += move_to(want.cursor_row, want.cursor_column, want, codes);
        if (cursor_shown_ != 1) out += codes.cursor_shown(true);
        cursor_shown_ = 1;
    } else {
        std::string hide = codes.cursor_shown(false);
        if (cursor_shown_ != 0) out += hide;
        cursor_shown_ = 0;
        // Out of the way where it stays in sight.
        if (hide.empty()) out += move_to(SCREEN_ROWS - 1, SCREEN_COLUMNS - 1, want, codes);
    }
    return out;
}
