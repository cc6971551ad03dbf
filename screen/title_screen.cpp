#include "screen/title_screen.h"

#include "app/read_key.h"
#include "console/console.h"
#include "screen/machine_profile.h"
#include "screen/screen_texts.h"

namespace {

// show_title only tests whether a cell differs from a space; this byte itself is not sent to the
// console.
constexpr char FILLED_CELL = '\x01';

// The block letters as drawn here, '#' for a filled cell. Under the symbols:
// row 0 cells 4-5 are filled (the Z's top bar), row 1 cells 48-49 and row 3
// cells 15-16 empty (beside the A's peak, inside the M).
constexpr const char* banner_drawing[BANNER_ROWS] = {
    // Z      I  M        B      E      L     A
    "####### ## ##    ## #####  ###### ##        ###    ",
    "    ##  ## ###  ### ##  ## ##     ##       ## ##   ",
    "  ###   ## ## ## ## #####  #####  ##      ##   ##  ",
    " ##     ## ##    ## ##  ## ##     ##     ######### ",
    "####### ## ##    ## #####  ###### ##### ##       ##",
};

constexpr bool drawing_rows_are_full() {
    for (const char* row : banner_drawing) {
        int n = 0;
        while (row[n] != '\0') ++n;
        if (n != BANNER_CELLS) return false;
    }
    return true;
}
// Stops the build for a row of the wrong length: banner_from_drawing reads exactly 51 cells, so a
// short row could be read past its end and a long one would lose its right edge.
static_assert(drawing_rows_are_full());

// The braces zero everything and the loops fill only cells 0 to 50 of the first five rows, so cell
// 51 keeps its NUL and the sixth row stays empty.
constexpr std::array<BannerRow, BANNER_ROWS + 1> banner_from_drawing() {
    std::array<BannerRow, BANNER_ROWS + 1> rows{};
    for (int r = 0; r < BANNER_ROWS; ++r)
        for (int c = 0; c < BANNER_CELLS; ++c) rows[r][c] = banner_drawing[r][c] == '#' ? FILLED_CELL : ' ';
    return rows;
}

// The two bytes of one Shift-JIS character take cell and cell + 1, so cell may be at most 49.
struct OverlaySymbol {
    int row, cell;
    char lead, trail;
};
constexpr OverlaySymbol overlay_symbols[] = {
    {0, 4, '\x81', '\xF4'},   // ♪
    {1, 48, '\x81', '\xF2'},  // ♯
    {3, 15, '\x81', '\xF3'},  // ♭
};

constexpr std::array<char, BANNER_ROWS * BANNER_CELLS + 1> overlay_from_symbols() {
    std::array<char, BANNER_ROWS * BANNER_CELLS + 1> overlay{};
    for (int i = 0; i < BANNER_ROWS * BANNER_CELLS; ++i) overlay[i] = ' ';
    for (const OverlaySymbol& s : overlay_symbols) {
        // For the sharp at row 1, cell 48, the bytes go to 51 * 1 + 48 = 99 and to 100, over the
        // blanks laid down before.
        overlay[BANNER_CELLS * s.row + s.cell] = s.lead;
        overlay[BANNER_CELLS * s.row + s.cell + 1] = s.trail;
    }
    return overlay;
}

}  // namespace

const std::array<BannerRow, BANNER_ROWS + 1> title_banner = banner_from_drawing();
const std::array<char, BANNER_ROWS * BANNER_CELLS + 1> title_overlay = overlay_from_symbols();

const int16_t title_advice_rows[5] = {14, 16, 18, 20, 23};

void show_title() {
    clear_and_pause();
    const char* cell_text = title_overlay.data();
    for (int16_t r = 0; r < BANNER_ROWS; ++r) {
        con_goto(15, static_cast<int16_t>(4 + r));
        for (int c = 0; c < BANNER_CELLS; ++c) {
            const bool empty = title_banner[r][c] == ' ';
            con_set_attr(attr_table[empty ? ATTR_BANNER_EMPTY : ATTR_BANNER_FILLED]);
            // A symbol's two bytes go out one per cell; the console draws the
            // pair when the second arrives, in that cell's attribute.
            con_putc(static_cast<unsigned char>(*cell_text++));
        }
    }
    con_set_attr(attr_table[ATTR_STAFF]);
    const ScreenTexts& texts = *screen_texts;
    print_at(0, 9, "%s", texts.title_line);
    print_at(0, 10, "%s", tone_available() ? texts.title_notice_sound : texts.title_notice_silent);
    con_set_attr(attr_table[ATTR_NORMAL]);
    for (int i = 0; i < TITLE_ADVICE_LINES; ++i) print_at(0, title_advice_rows[i], "%s", texts.title_advice[i]);
    read_key();
}
