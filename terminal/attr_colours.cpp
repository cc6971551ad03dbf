#include "terminal/attr_colours.h"

#include <array>

namespace {

constexpr std::array<Rgb, 24> palette = {{
    // VGA text colours in IBM order
    {0, 0, 0}, {0, 0, 170}, {0, 170, 0}, {0, 170, 170}, {170, 0, 0}, {170, 0, 170}, {170, 85, 0}, {170, 170, 170},
    {85, 85, 85}, {85, 85, 255}, {85, 255, 85}, {85, 255, 255}, {255, 85, 85}, {255, 85, 255}, {255, 255, 85},
    {255, 255, 255},
    // PC-98 digital colours, in the same order
    {0, 0, 0}, {0, 0, 255}, {0, 255, 0}, {0, 255, 255}, {255, 0, 0}, {255, 0, 255}, {255, 255, 0}, {255, 255, 255},
}};

// IBM colour order (blue 1, green 2, cyan 3, red 4, magenta 5, brown 6) to
// the ANSI one (red 1, green 2, yellow 3, blue 4, magenta 5, cyan 6).
constexpr std::array<int, 8> ibm_to_ansi = {0, 4, 2, 6, 1, 5, 3, 7};

bool is_bright(int entry) { return (entry >= 8 && entry < PALETTE_PC98) || entry > PALETTE_PC98; }

int hue(int entry) { return entry & 7; }

constexpr int LIGHT_GREY = 7, DARK_GREY = 8, WHITE = 15, PC98_WHITE = PALETTE_PC98 + 7;
constexpr int ANSI_BLACK = 0, ANSI_CYAN = 6, ANSI_WHITE = 7;

// The page: white on both machines.
bool is_page(int entry) { return entry == WHITE || entry == PC98_WHITE; }

// Red marks the cursor's column in both attribute tables.
bool is_red(int entry) { return hue(entry) == 4; }

constexpr int ANSI_BRIGHT_WHITE = 15;

bool few_colours(ColourDepth depth) { return depth == ColourDepth::Ansi8 || depth == ColourDepth::Ansi16; }

constexpr std::array<Rgb, 16> xterm_ansi = {{
    {0, 0, 0}, {205, 0, 0}, {0, 205, 0}, {205, 205, 0}, {0, 0, 238}, {205, 0, 205}, {0, 205, 205}, {229, 229, 229},
    {127, 127, 127}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}, {92, 92, 255}, {255, 0, 255}, {0, 255, 255},
    {255, 255, 255},
}};
constexpr std::array<int, 16> vga_of_ansi = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// Whether two ANSI colours may look alike in either palette.
bool too_close(int a, int b) {
    for (AnsiPalette p : {AnsiPalette::Xterm, AnsiPalette::Vga})
        if (colour_distance(ansi_rgb(a, p), ansi_rgb(b, p)) < MIN_GLYPH_DISTANCE) return true;
    return false;
}

// A background where colours are few: white is the page, so light grey (the
// panels) takes cyan.
int background_number(int entry, ColourDepth depth) {
    if (few_colours(depth) && entry == LIGHT_GREY) return ANSI_CYAN;
    return colour_number(entry, depth);
}

// Light grey text on another colour than the page is bright white in 16
// colours, where ANSI light grey is near white.
int foreground_number(int entry, ColourDepth depth) {
    if (depth == ColourDepth::Ansi16 && entry == LIGHT_GREY) return ANSI_BRIGHT_WHITE;
    return colour_number(entry, depth);
}

// Light grey on white (the title's ♯ and ♭) is drawn dark grey where colours
// are few: ANSI light grey is white's own colour in 8 colours and near it in
// 16. Dark grey is bright black in 16 colours and bold black in 8.
int foreground_entry(const TextColours& t, ColourDepth depth) {
    return few_colours(depth) && t.fg == LIGHT_GREY && t.bg == WHITE ? DARK_GREY : t.fg;
}

// A foreground that came near its background where colours are few: black,
// or white where black is near.
int foreground_apart(int background, ColourDepth depth) {
    if (!too_close(ANSI_BLACK, background)) return ANSI_BLACK;
    return depth == ColourDepth::Ansi16 ? ANSI_BRIGHT_WHITE : ANSI_WHITE;
}

constexpr std::array<int, 6> cube_levels = {0, 95, 135, 175, 215, 255};

int distance(Rgb a, Rgb b) {
    int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

int isqrt(int n) {
    int r = 0;
    while ((r + 1) * (r + 1) <= n) ++r;
    return r;
}

}  // namespace

Rgb palette_rgb(int entry) { return palette[static_cast<std::size_t>(entry)]; }

Rgb ansi_rgb(int number, AnsiPalette p) {
    auto n = static_cast<std::size_t>(number);
    return p == AnsiPalette::Xterm ? xterm_ansi[n] : palette[static_cast<std::size_t>(vga_of_ansi[n])];
}

int colour_distance(Rgb a, Rgb b) { return isqrt(distance(a, b)); }

TextColours text_colours(uint16_t attr, bool pc98) {
    TextColours t{};
    if (!pc98) {
        t.fg = attr & 0x0F;
        t.bg = (attr >> 4) & 0x0F;
        t.start_colours = (attr & 0xFF) == 0x07;
        return t;
    }
    int colour = PALETTE_PC98 + (attr & 0x07);
    if (attr & 0x0200) {  // reverse: black characters on the colour
        t.fg = PALETTE_PC98;
        t.bg = colour;
    } else {
        t.fg = colour;
        t.bg = PALETTE_PC98;
    }
    t.blink = attr & 0x0100;
    t.underline = attr & 0x0400;
    return t;
}

int nearest_fixed_256(Rgb rgb) {
    int best = 16, best_distance = 1 << 30;
    for (int i = 0; i < 216; ++i) {
        Rgb c{static_cast<uint8_t>(cube_levels[i / 36]), static_cast<uint8_t>(cube_levels[i / 6 % 6]),
              static_cast<uint8_t>(cube_levels[i % 6])};
        int d = distance(rgb, c);
        if (d < best_distance) best = 16 + i, best_distance = d;
    }
    for (int i = 0; i < 24; ++i) {
        uint8_t level = static_cast<uint8_t>(8 + 10 * i);
        int d = distance(rgb, {level, level, level});
        if (d < best_distance) best = 232 + i, best_distance = d;
    }
    return best;
}

int colour_number(int entry, ColourDepth depth) {
    Rgb rgb = palette_rgb(entry);
    switch (depth) {
        case ColourDepth::Direct: return rgb.r << 16 | rgb.g << 8 | rgb.b;
        case ColourDepth::Fixed256: return nearest_fixed_256(rgb);
        case ColourDepth::Ansi16: return ibm_to_ansi[static_cast<std::size_t>(hue(entry))] + (is_bright(entry) ? 8 : 0);
        case ColourDepth::Ansi8:
            // Dark grey has no hue of its own; black is the nearest of the eight.
            if (entry == 8) return 0;
            return ibm_to_ansi[static_cast<std::size_t>(hue(entry))];
        case ColourDepth::Mono: return -1;
    }
    return -1;
}

CellStyle cell_style(uint16_t attr, bool pc98, ColourDepth depth) {
    TextColours t = text_colours(attr, pc98);
    CellStyle s{-1, -1, false, false, t.underline, t.blink};
    if (t.start_colours) return s;
    if (depth == ColourDepth::Mono) {
        // The page is the terminal's own text; whatever stands on another
        // background (panels, labels, the banner) is reversed, and red (the
        // cursor's column) is underlined.
        s.reverse = !is_page(t.bg);
        s.underline = s.underline || is_red(t.fg) || is_red(t.bg);
        return s;
    }
    int fg = foreground_entry(t, depth);
    s.fg = foreground_number(fg, depth);
    s.bg = background_number(t.bg, depth);
    if (few_colours(depth) && too_close(s.fg, s.bg)) s.fg = foreground_apart(s.bg, depth);
    s.bold = depth == ColourDepth::Ansi8 && is_bright(fg);
    return s;
}
