// Attribute words as terminal colours. A DOS/V word is the IBM text
// attribute byte (foreground bits 0-3, background bits 4-7, bit 7 a bright
// background) in the 16 VGA colours; a PC-98 word has its digital colour in
// bits 0-2, blink bit 8, reverse bit 9 (black on the colour) and underline
// bit 10.
#pragma once

#include <cstdint>

// What the terminal can show.
enum class ColourDepth { Mono, Ansi8, Ansi16, Fixed256, Direct };

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// Palette entries: 0-15 the VGA text colours in IBM order, 16-23 the eight
// PC-98 digital colours.
constexpr int PALETTE_PC98 = 16;
Rgb palette_rgb(int entry);

struct TextColours {
    int fg, bg;  // palette entries
    bool underline, blink;
    bool start_colours;  // the console's start-up colours: the terminal's own may stand for them
};
TextColours text_colours(uint16_t attr, bool pc98);

// A terminal colour number for a palette entry. Fixed256 picks the nearest
// entry of the 6x6x6 cube and the grey ramp (16-255), which no theme
// changes; Direct packs 0xRRGGBB; Ansi16 and Ansi8 pick the ANSI colour of
// the same hue (Ansi8 drops brightness, which cell_style shows as bold).
int colour_number(int entry, ColourDepth depth);
int nearest_fixed_256(Rgb rgb);

// The colours of the ANSI numbers 0-15, which the terminal's theme sets: the
// two palettes that the choices for 16 and 8 colours are made to hold in,
// xterm's own and the VGA's (the Linux console, PuTTY, many themes).
enum class AnsiPalette { Xterm, Vga };
Rgb ansi_rgb(int number, AnsiPalette palette);
int colour_distance(Rgb a, Rgb b);  // Euclidean, in RGB
// No glyph is drawn nearer its background than this: about the distance of
// the VGA's own faintest pairs, light grey on white and on light blue (147;
// 135 in the nearest of the fixed 256 colours).
constexpr int MIN_GLYPH_DISTANCE = 130;

// Colour numbers (-1 the terminal's default) and effects for one cell.
struct CellStyle {
    int fg, bg;
    bool bold, reverse, underline, blink;
    bool operator==(const CellStyle&) const = default;
};
// Where colours are few (8, 16) no text is drawn near its own background's
// colour and the panels stay unlike the page: a light grey background is
// cyan, as the PC-98's panels are (16-colour themes make ANSI light grey and
// white nearly one), light grey text is bright black on white and white
// elsewhere. In monochrome the page is plain, other backgrounds reversed and
// the cursor's red underlined.
CellStyle cell_style(uint16_t attr, bool pc98, ColourDepth depth);

// The terminal's own colours, no effects.
constexpr CellStyle DEFAULT_CELL_STYLE{-1, -1, false, false, false, false};
