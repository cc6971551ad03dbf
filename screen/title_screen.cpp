/*
 * Paints the start-up screen and holds it until a key is read. Two tables of the same 5 by 51
 * shape are built at compile time: one decides the colour of each banner cell, the other the byte
 * written there, so symbols can lie across the block letters. show_title walks both in step, then
 * prints the title, the notice and the advice below, setting the attribute before each group.
 */
#include "screen/title_screen.h"

#include "app/read_key.h"
#include "console/console.h"
#include "screen/machine_profile.h"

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

// "ビープ音楽 作成ソフト ZIMBELA ver.0.1 for DOS/V,98DOS"
const char title_line[] =
    "\x83\x72\x81\x5B\x83\x76\x89\xB9\x8A\x79 \x8D\xEC\x90\xAC\x83\x5C\x83\x74\x83\x67 ZIMBELA ver.0.1 for DOS/V,98DOS";

const TitleAdvice title_advice[5] = {
    // "起動の都度、１小節の長さを設定して下さい。"
    {14, "\x8B\x4E\x93\xAE\x82\xCC\x93\x73\x93\x78\x81\x41\x82\x50\x8F\xAC\x90\xDF\x82\xCC\x92\xB7\x82\xB3\x82\xF0"
         "\x90\xDD\x92\xE8\x82\xB5\x82\xC4\x89\xBA\x82\xB3\x82\xA2\x81\x42"},
    // "右下に表示される「ｶｳﾝﾄ」という項目がそれです。"
    {16, "\x89\x45\x89\xBA\x82\xC9\x95\x5C\x8E\xA6\x82\xB3\x82\xEA\x82\xE9\x81\x75\xB6\xB3\xDD\xC4\x81\x76\x82\xC6"
         "\x82\xA2\x82\xA4\x8D\x80\x96\xDA\x82\xAA\x82\xBB\x82\xEA\x82\xC5\x82\xB7\x81\x42"},
    // "目安は 4/4 拍子、テンポ 120 で 1920 ミリ秒です。"
    {18, "\x96\xDA\x88\xC0\x82\xCD 4/4 \x94\x8F\x8E\x71\x81\x41\x83\x65\x83\x93\x83\x7C 120 \x82\xC5 1920 "
         "\x83\x7E\x83\x8A\x95\x62\x82\xC5\x82\xB7\x81\x42"},
    // "上記目安で良ければそのままで構いません。"
    {20, "\x8F\xE3\x8B\x4C\x96\xDA\x88\xC0\x82\xC5\x97\xC7\x82\xAF\x82\xEA\x82\xCE\x82\xBB\x82\xCC\x82\xDC\x82\xDC"
         "\x82\xC5\x8D\x5C\x82\xA2\x82\xDC\x82\xB9\x82\xF1\x81\x42"},
    // "何かキーを押すと進みます。"
    {23, "\x89\xBD\x82\xA9\x83\x4C\x81\x5B\x82\xF0\x89\x9F\x82\xB7\x82\xC6\x90\x69\x82\xDD\x82\xDC\x82\xB7\x81\x42"},
};

// "音声出力が見つかりません（音は鳴りません）"
const char title_notice_silent[] =
    "\x89\xB9\x90\xBA\x8F\x6F\x97\xCD\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1"
    "\x81\x69\x89\xB9\x82\xCD\x96\xC2\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81\x6A";
// "［１］か［２］で演奏が聞けます"
const char title_notice_sound[] =
    "\x81\x6D\x82\x50\x81\x6E\x82\xA9\x81\x6D\x82\x51\x81\x6E\x82\xC5\x89\x89\x91\x74\x82\xAA\x95\xB7\x82\xAF"
    "\x82\xDC\x82\xB7";

// sizeof counts the closing NUL, hence the - 1; a byte lost or added among the escapes stops the
// build.
static_assert(sizeof title_line - 1 == 53);
static_assert(sizeof title_notice_silent - 1 == 42 && sizeof title_notice_sound - 1 == 30);

void show_title() {
    clear_and_pause();
    // Not reset between rows: the overlay has no row ends, so its 255 bytes run straight through.
    const char* cell_text = title_overlay.data();
    for (int16_t r = 0; r < BANNER_ROWS; ++r) {
        con_goto(15, static_cast<int16_t>(4 + r));
        for (int c = 0; c < BANNER_CELLS; ++c) {
            const bool empty = title_banner[r][c] == ' ';
            // Most cells write a blank, so the letters show only through the difference between
            // these two attributes.
            con_set_attr(attr_table[empty ? ATTR_BANNER_EMPTY : ATTR_BANNER_FILLED]);
            // A symbol's two bytes go out one per cell; the console draws the
            // pair when the second arrives, in that cell's attribute.
            con_putc(static_cast<unsigned char>(*cell_text++));
        }
    }
    con_set_attr(attr_table[ATTR_STAFF]);
    print_at(0, 9, "%s", title_line);
    print_at(0, 10, "%s", tone_available() ? title_notice_sound : title_notice_silent);
    con_set_attr(attr_table[ATTR_NORMAL]);
    for (const TitleAdvice& advice : title_advice) print_at(0, advice.row, "%s", advice.text);
    read_key();
}
