#include "terminal/attr_colours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// VGA palette entries by name, IBM order.
enum : int { BLACK = 0, BLUE = 1, LIGHT_GREY = 7, DARK_GREY = 8, LIGHT_BLUE = 9, LIGHT_RED = 12, WHITE = 15 };
constexpr int PC98_BLACK = PALETTE_PC98, PC98_BLUE = PALETTE_PC98 + 1, PC98_CYAN = PALETTE_PC98 + 3,
              PC98_RED = PALETTE_PC98 + 4, PC98_WHITE = PALETTE_PC98 + 7;

struct ColoursCase {
    uint16_t attr;
    bool pc98;
    int fg, bg;
};

TEST(TextColours, TheProgramsAttributeWordsOnBothMachines) {
    const ColoursCase cases[] = {
        // DOS/V: the nine roles
        {0x00F0, false, BLACK, WHITE}, {0x00F1, false, BLUE, WHITE}, {0x00F7, false, LIGHT_GREY, WHITE},
        {0x0097, false, LIGHT_GREY, LIGHT_BLUE}, {0x0070, false, BLACK, LIGHT_GREY},
        {0x00F8, false, DARK_GREY, WHITE}, {0x008F, false, WHITE, DARK_GREY}, {0x00FC, false, LIGHT_RED, WHITE},
        {0x00CF, false, WHITE, LIGHT_RED},
        // PC-98: reverse is black on the colour
        {0x0207, true, PC98_BLACK, PC98_WHITE}, {0x0201, true, PC98_BLACK, PC98_BLUE},
        {0x0203, true, PC98_BLACK, PC98_CYAN}, {0x0007, true, PC98_WHITE, PC98_BLACK},
        {0x0204, true, PC98_BLACK, PC98_RED},
    };
    for (const auto& c : cases) {
        TextColours t = text_colours(c.attr, c.pc98);
        EXPECT_EQ(t.fg, c.fg) << std::hex << c.attr << " pc98 " << c.pc98;
        EXPECT_EQ(t.bg, c.bg) << std::hex << c.attr << " pc98 " << c.pc98;
    }
}

TEST(TextColours, Pc98EffectBits) {
    EXPECT_TRUE(text_colours(0x0407, true).underline);
    EXPECT_TRUE(text_colours(0x0107, true).blink);
    EXPECT_FALSE(text_colours(0x0207, true).underline);
    EXPECT_FALSE(text_colours(0x0207, true).blink);
}

TEST(CellStyle, StartAttributeIsTheTerminalsOwnOnDosvOnly) {
    for (ColourDepth depth : {ColourDepth::Ansi8, ColourDepth::Ansi16, ColourDepth::Fixed256, ColourDepth::Direct}) {
        CellStyle dosv = cell_style(0x0007, false, depth);
        EXPECT_EQ(dosv.fg, -1);
        EXPECT_EQ(dosv.bg, -1);
        // On the PC-98 the same word is a role of its own (the note label):
        // fixed white on black.
        CellStyle pc98 = cell_style(0x0007, true, depth);
        EXPECT_NE(pc98.fg, -1);
        EXPECT_NE(pc98.bg, -1);
    }
}

TEST(NearestFixed256, ExactColoursOfTheCubeAndRamp) {
    const std::pair<Rgb, int> cases[] = {
        {{0, 0, 0}, 16},       {{255, 255, 255}, 231}, {{0, 0, 255}, 21},    {{255, 0, 0}, 196},
        {{0, 255, 0}, 46},     {{95, 95, 95}, 59},     {{8, 8, 8}, 232},     {{238, 238, 238}, 255},
        {{175, 175, 175}, 145},
    };
    for (auto [rgb, index] : cases) EXPECT_EQ(nearest_fixed_256(rgb), index);
}

// What the theme cannot touch: in a 256-colour terminal every colour comes
// from the fixed part (16-255) and is close to the VGA or PC-98 colour.
TEST(ColourNumber, Fixed256StaysOutOfTheThemeColours) {
    const int levels[] = {0, 95, 135, 175, 215, 255};
    for (int entry = 0; entry < 24; ++entry) {
        int n = colour_number(entry, ColourDepth::Fixed256);
        ASSERT_GE(n, 16);
        ASSERT_LE(n, 255);
        Rgb want = palette_rgb(entry);
        Rgb got = n >= 232 ? Rgb{uint8_t(8 + 10 * (n - 232)), uint8_t(8 + 10 * (n - 232)), uint8_t(8 + 10 * (n - 232))}
                           : Rgb{uint8_t(levels[(n - 16) / 36]), uint8_t(levels[(n - 16) / 6 % 6]),
                                 uint8_t(levels[(n - 16) % 6])};
        EXPECT_LE(std::abs(want.r - got.r), 20) << entry;
        EXPECT_LE(std::abs(want.g - got.g), 20) << entry;
        EXPECT_LE(std::abs(want.b - got.b), 20) << entry;
    }
    // The white page is pure white.
    EXPECT_EQ(cell_style(0x00F0, false, ColourDepth::Fixed256).bg, 231);
    EXPECT_EQ(cell_style(0x0207, true, ColourDepth::Fixed256).bg, 231);
}

TEST(ColourNumber, DirectIsTheRgbValue) {
    EXPECT_EQ(colour_number(WHITE, ColourDepth::Direct), 0xFFFFFF);
    EXPECT_EQ(colour_number(LIGHT_BLUE, ColourDepth::Direct), 0x5555FF);
    EXPECT_EQ(colour_number(6, ColourDepth::Direct), 0xAA5500);  // brown
    EXPECT_EQ(colour_number(PC98_CYAN, ColourDepth::Direct), 0x00FFFF);
}

TEST(ColourNumber, AnsiColoursKeepTheHue) {
    const std::pair<int, int> ansi16[] = {
        {BLACK, 0}, {BLUE, 4}, {2, 2}, {3, 6}, {4, 1}, {5, 5}, {6, 3}, {LIGHT_GREY, 7},
        {DARK_GREY, 8}, {LIGHT_BLUE, 12}, {LIGHT_RED, 9}, {WHITE, 15},
        {PC98_BLACK, 0}, {PC98_BLUE, 12}, {PC98_CYAN, 14}, {PC98_RED, 9}, {PC98_WHITE, 15},
    };
    for (auto [entry, ansi] : ansi16) EXPECT_EQ(colour_number(entry, ColourDepth::Ansi16), ansi) << entry;
    const std::pair<int, int> ansi8[] = {
        {BLUE, 4}, {LIGHT_BLUE, 4}, {LIGHT_RED, 1}, {WHITE, 7}, {LIGHT_GREY, 7}, {DARK_GREY, 0}, {PC98_CYAN, 6},
    };
    for (auto [entry, ansi] : ansi8) EXPECT_EQ(colour_number(entry, ColourDepth::Ansi8), ansi) << entry;
}

TEST(CellStyle, EightColoursShowABrightForegroundBold) {
    EXPECT_TRUE(cell_style(0x00FC, false, ColourDepth::Ansi8).bold);   // light red on white
    EXPECT_TRUE(cell_style(0x00F8, false, ColourDepth::Ansi8).bold);   // dark grey: bold black
    EXPECT_FALSE(cell_style(0x00F1, false, ColourDepth::Ansi8).bold);  // blue
    EXPECT_FALSE(cell_style(0x00FC, false, ColourDepth::Ansi16).bold);
}

// The nine roles of both attribute tables, in the order of the tables.
constexpr uint16_t DOSV_ROLES[9] = {0x00F0, 0x00F1, 0x00F7, 0x0097, 0x0070, 0x00F8, 0x008F, 0x00FC, 0x00CF};
constexpr uint16_t PC98_ROLES[9] = {0x0207, 0x0207, 0x0207, 0x0201, 0x0203, 0x0207, 0x0007, 0x0607, 0x0204};
enum Role { NORMAL, STAFF, BANNER_EMPTY, BANNER_FILLED, PANEL, NOTE, NOTE_LABEL, CURSOR, CURSOR_LABEL };

struct RoleStyle {
    int fg, bg;
    bool bold, reverse, underline;
};

void expect_roles(const uint16_t (&roles)[9], bool pc98, ColourDepth depth, const RoleStyle (&want)[9]) {
    for (int role = 0; role < 9; ++role) {
        CellStyle got = cell_style(roles[role], pc98, depth);
        const RoleStyle& w = want[role];
        EXPECT_EQ(got.fg, w.fg) << "role " << role;
        EXPECT_EQ(got.bg, w.bg) << "role " << role;
        EXPECT_EQ(got.bold, w.bold) << "role " << role;
        EXPECT_EQ(got.reverse, w.reverse) << "role " << role;
        EXPECT_EQ(got.underline, w.underline) << "role " << role;
    }
}

constexpr bool B = true, _ = false;

// Sixteen colours: ANSI light grey and white are nearly one in many themes
// (229 and 255 in xterm's), so the panels are cyan as in 8 colours, the
// empty banner's light grey on white is bright black and its light grey on
// light blue white.
TEST(CellStyleRoles, DosvInSixteenColours) {
    const RoleStyle want[9] = {
        {0, 15, _, _, _},  {4, 15, _, _, _}, {8, 15, _, _, _}, {15, 12, _, _, _}, {0, 6, _, _, _},
        {8, 15, _, _, _},  {15, 8, _, _, _}, {9, 15, _, _, _}, {15, 9, _, _, _},
    };
    expect_roles(DOSV_ROLES, false, ColourDepth::Ansi16, want);
}

// Eight colours: white and light grey are one colour, so the panels are
// cyan and the banner's light grey on white is dark grey as in 16 colours
// (bold black); bright is bold.
TEST(CellStyleRoles, DosvInEightColours) {
    const RoleStyle want[9] = {
        {0, 7, _, _, _}, {4, 7, _, _, _}, {0, 7, B, _, _}, {7, 4, _, _, _}, {0, 6, _, _, _},
        {0, 7, B, _, _}, {7, 0, B, _, _}, {1, 7, B, _, _}, {7, 1, B, _, _},
    };
    expect_roles(DOSV_ROLES, false, ColourDepth::Ansi8, want);
}

// Monochrome: the page plain, other backgrounds reversed, the cursor's red
// underlined.
TEST(CellStyleRoles, DosvInMonochrome) {
    const RoleStyle want[9] = {
        {-1, -1, _, _, _}, {-1, -1, _, _, _}, {-1, -1, _, _, _}, {-1, -1, _, B, _}, {-1, -1, _, B, _},
        {-1, -1, _, _, _}, {-1, -1, _, B, _}, {-1, -1, _, _, B}, {-1, -1, _, B, B},
    };
    expect_roles(DOSV_ROLES, false, ColourDepth::Mono, want);
}

TEST(CellStyleRoles, Pc98InSixteenEightAndNoColours) {
    // The cursor's column: the page's colours, underlined.
    const RoleStyle page16{0, 15, _, _, _}, page8{0, 7, _, _, _}, page1{-1, -1, _, _, _};
    const RoleStyle ansi16[9] = {page16, page16, page16, {0, 12, _, _, _}, {0, 14, _, _, _},
                                 page16, {15, 0, _, _, _}, {0, 15, _, _, B}, {0, 9, _, _, _}};
    const RoleStyle ansi8[9] = {page8, page8, page8, {0, 4, _, _, _}, {0, 6, _, _, _},
                                page8, {7, 0, B, _, _}, {0, 7, _, _, B}, {0, 1, _, _, _}};
    const RoleStyle mono[9] = {page1, page1, page1, {-1, -1, _, B, _}, {-1, -1, _, B, _},
                               page1, {-1, -1, _, B, _}, {-1, -1, _, _, B}, {-1, -1, _, B, B}};
    expect_roles(PC98_ROLES, true, ColourDepth::Ansi16, ansi16);
    expect_roles(PC98_ROLES, true, ColourDepth::Ansi8, ansi8);
    expect_roles(PC98_ROLES, true, ColourDepth::Mono, mono);
}

// At every depth: no text in its own background's colour, and the roles
// that meet on the screen look different wherever their words differ.
TEST(CellStyleRoles, NeighboursStayApartAtEveryDepth) {
    const std::pair<Role, Role> neighbours[] = {
        {NORMAL, PANEL},      {NOTE, CURSOR},  {NOTE_LABEL, CURSOR_LABEL}, {BANNER_EMPTY, BANNER_FILLED},
        {NORMAL, NOTE_LABEL}, {NORMAL, STAFF}, {NORMAL, BANNER_EMPTY},     {NOTE, NOTE_LABEL},
    };
    for (ColourDepth depth :
         {ColourDepth::Mono, ColourDepth::Ansi8, ColourDepth::Ansi16, ColourDepth::Fixed256, ColourDepth::Direct}) {
        for (bool pc98 : {false, true}) {
            const uint16_t(&roles)[9] = pc98 ? PC98_ROLES : DOSV_ROLES;
            for (uint16_t attr : roles) {
                CellStyle s = cell_style(attr, pc98, depth);
                if (s.fg != -1) {
                    EXPECT_NE(s.fg, s.bg) << std::hex << attr << " depth " << static_cast<int>(depth);
                }
            }
            for (auto [a, b] : neighbours) {
                // In monochrome only brightness and effects remain: the
                // staff's blue and the empty banner's grey are the page's
                // text there.
                if (roles[a] == roles[b]) continue;
                if (depth == ColourDepth::Mono && (b == STAFF || b == BANNER_EMPTY)) continue;
                EXPECT_NE(cell_style(roles[a], pc98, depth), cell_style(roles[b], pc98, depth))
                    << "roles " << a << " and " << b << " pc98 " << pc98 << " depth " << static_cast<int>(depth);
            }
        }
    }
}

// The colours a cell shows at a depth, in a palette of the ANSI colours
// (for 16 and 8 colours) or as the fixed 256 and direct colours are.
Rgb shown_rgb(int number, ColourDepth depth, AnsiPalette palette) {
    if (depth == ColourDepth::Direct)
        return {uint8_t(number >> 16), uint8_t(number >> 8), uint8_t(number)};
    if (depth == ColourDepth::Fixed256) {
        if (number >= 232) return {uint8_t(8 + 10 * (number - 232)), uint8_t(8 + 10 * (number - 232)),
                                   uint8_t(8 + 10 * (number - 232))};
        const int levels[] = {0, 95, 135, 175, 215, 255};
        return {uint8_t(levels[(number - 16) / 36]), uint8_t(levels[(number - 16) / 6 % 6]),
                uint8_t(levels[(number - 16) % 6])};
    }
    return ansi_rgb(number, palette);
}

// The contrast of the roles at every depth with colours, in both palettes
// of the ANSI colours: no glyph near its background, and the parts of the
// screen that meet apart from each other, in 16 colours at least as well as
// in 8 (up to a distance where they plainly are).
TEST(CellStyleRoles, ContrastAtEveryDepth) {
    struct Apart {
        Role a, b;
        bool foreground;  // compare the foregrounds, else the backgrounds
        const char* what;
    };
    const Apart apart[] = {
        {NORMAL, PANEL, false, "page and panels"},
        {NORMAL, NOTE_LABEL, false, "page and note labels"},
        {NORMAL, CURSOR_LABEL, false, "page and the cursor's label"},
        {NOTE_LABEL, CURSOR_LABEL, false, "labels and the cursor's label"},
        {NOTE, CURSOR, true, "notes and the cursor's column"},
        {BANNER_EMPTY, BANNER_FILLED, false, "the banner's cells"},
    };
    constexpr int PLAINLY_APART = 200;
    const ColourDepth depths[] = {ColourDepth::Ansi8, ColourDepth::Ansi16, ColourDepth::Fixed256,
                                  ColourDepth::Direct};
    for (bool pc98 : {false, true}) {
        const uint16_t(&roles)[9] = pc98 ? PC98_ROLES : DOSV_ROLES;
        for (AnsiPalette palette : {AnsiPalette::Xterm, AnsiPalette::Vga}) {
            auto rgb = [&](Role role, ColourDepth depth, bool foreground) {
                CellStyle s = cell_style(roles[role], pc98, depth);
                return shown_rgb(foreground ? s.fg : s.bg, depth, palette);
            };
            for (ColourDepth depth : depths) {
                for (int role = 0; role < 9; ++role) {
                    int d = colour_distance(rgb(Role(role), depth, true), rgb(Role(role), depth, false));
                    EXPECT_GE(d, MIN_GLYPH_DISTANCE) << "role " << role << " pc98 " << pc98 << " depth "
                                                     << int(depth) << " palette " << int(palette);
                }
            }
            for (const Apart& p : apart) {
                if (roles[p.a] == roles[p.b]) continue;
                int d8 = colour_distance(rgb(p.a, ColourDepth::Ansi8, p.foreground),
                                         rgb(p.b, ColourDepth::Ansi8, p.foreground));
                int d16 = colour_distance(rgb(p.a, ColourDepth::Ansi16, p.foreground),
                                          rgb(p.b, ColourDepth::Ansi16, p.foreground));
                EXPECT_GE(d16, std::min(d8, PLAINLY_APART))
                    << p.what << " pc98 " << pc98 << " palette " << int(palette) << ": 16 colours " << d16
                    << ", 8 colours " << d8;
            }
        }
    }
}


// The WCAG contrast ratio of two colours, times 10.
int contrast_ratio_x10(Rgb a, Rgb b) {
    auto luminance = [](Rgb c) {
        auto channel = [](uint8_t v) {
            double x = v / 255.0;
            return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
    };
    double la = luminance(a), lb = luminance(b);
    return static_cast<int>(10 * (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05));
}

// Where colours are few, every text of the DOS/V screens at 3 : 1 or more
// in both palettes, the title's ♯ and ♭ (the empty banner cells' light grey
// on white) dark grey among them. At 256 and direct colours those are the
// DOS/V screen's own light grey on white, 2.3 : 1 as they were there.
// (zimbela98 keeps the PC-98's black on blue and on red at 8 colours.)
TEST(CellStyleRoles, ContrastRatioWhereColoursAreFew) {
    for (AnsiPalette palette : {AnsiPalette::Xterm, AnsiPalette::Vga}) {
        for (ColourDepth depth : {ColourDepth::Ansi8, ColourDepth::Ansi16}) {
            for (int role = 0; role < 9; ++role) {
                CellStyle s = cell_style(DOSV_ROLES[role], false, depth);
                int ratio = contrast_ratio_x10(shown_rgb(s.fg, depth, palette), shown_rgb(s.bg, depth, palette));
                EXPECT_GE(ratio, 30) << "role " << role << " depth " << int(depth) << " palette " << int(palette);
            }
        }
    }
    CellStyle direct = cell_style(DOSV_ROLES[BANNER_EMPTY], false, ColourDepth::Direct);
    EXPECT_EQ(direct.fg, 0xAAAAAA);
    EXPECT_EQ(direct.bg, 0xFFFFFF);
    EXPECT_EQ(contrast_ratio_x10(palette_rgb(LIGHT_GREY), palette_rgb(WHITE)), 23);
}

}  // namespace
