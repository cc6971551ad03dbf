#include "terminal/glyphs.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SingleCase {
    uint8_t byte;
    bool pc98;
    char32_t glyph;
};

TEST(SingleByteGlyph, ControlBytesShowTheMachinesGlyphs) {
    const SingleCase cases[] = {
        // DOS/V: the IBM PC set, as the help lines use them
        {0x12, false, U'↕'}, {0x1E, false, U'▲'}, {0x1F, false, U'▼'}, {0x01, false, U'☺'},
        {0x1C, false, U'∟'}, {0x7F, false, U'⌂'}, {0x00, false, U' '},
        // PC-98: the four arrows, nothing for the other control bytes
        {0x1C, true, U'→'}, {0x1D, true, U'←'}, {0x1E, true, U'↑'}, {0x1F, true, U'↓'},
        {0x12, true, U' '}, {0x01, true, U' '},
        // ASCII and half-width katakana on both
        {'A', false, U'A'}, {'[', true, U'['}, {' ', false, U' '}, {0xA1, false, U'｡'},
        {0xB6, true, U'ｶ'}, {0xDF, false, U'ﾟ'},
        // bytes without a character
        {0x80, false, U' '}, {0xA0, true, U' '}, {0xFD, false, U' '},
    };
    for (const auto& c : cases)
        EXPECT_EQ(single_byte_glyph(c.byte, c.pc98), c.glyph) << std::hex << int(c.byte) << " pc98 " << c.pc98;
}

struct PairCase {
    uint16_t code;
    bool pc98;
    char32_t glyph;
};

TEST(DoubleByteGlyph, ShiftJisAndTheNecRuledLines) {
    const PairCase cases[] = {
        // The staff glyphs and rules of DOS/V, and their NEC counterparts
        {0x84B6, false, U'┯'}, {0x84A0, false, U'│'}, {0x84B9, false, U'┿'}, {0x84B8, false, U'┷'},
        {0x84AA, false, U'━'}, {0x849F, false, U'─'},
        {0x86D1, true, U'┯'}, {0x86A4, true, U'│'}, {0x86E1, true, U'┿'}, {0x86D9, true, U'┷'},
        {0x86A3, true, U'━'}, {0x86A2, true, U'─'},
        // the ends of the NEC range
        {0x86A5, true, U'┃'}, {0x86E0, true, U'┾'},
        // the help texts
        {0x81F3, false, U'♭'}, {0x81F2, false, U'♯'}, {0x8282, true, U'ｂ'}, {0x8194, true, U'＃'},
        {0x8FE3, false, U'上'}, {0x89BA, true, U'下'},
        // CP932 has nothing at the NEC codes, and nothing past them
        {0x86A2, false, 0}, {0x86E2, true, 0}, {0x86A1, true, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(double_byte_glyph(static_cast<uint8_t>(c.code >> 8), static_cast<uint8_t>(c.code), c.pc98),
                  c.glyph)
            << std::hex << c.code << " pc98 " << c.pc98;
}

struct SpreadCase {
    char32_t glyph;
    char32_t left, right;
};

TEST(SpreadNarrowGlyph, RulesStayContinuousAndSymbolsGetABlank) {
    const SpreadCase cases[] = {
        {U'━', U'━', U'━'}, {U'─', U'─', U'─'}, {U'═', U'═', U'═'},
        // crossings and branches continue their horizontal stroke to the right
        {U'┿', U'┿', U'━'}, {U'┯', U'┯', U'━'}, {U'┷', U'┷', U'━'}, {U'┼', U'┼', U'─'},
        {U'┾', U'┾', U'━'}, {U'┽', U'┽', U'─'}, {U'╪', U'╪', U'═'},
        // open to the right only: the glyph first
        {U'┌', U'┌', U'─'}, {U'├', U'├', U'─'}, {U'┏', U'┏', U'━'}, {U'╔', U'╔', U'═'}, {U'╰', U'╰', U'─'},
        // open to the left only: the stroke leads into the glyph
        {U'┐', U'─', U'┐'}, {U'┤', U'─', U'┤'}, {U'┛', U'━', U'┛'}, {U'╗', U'═', U'╗'}, {U'╮', U'─', U'╮'},
        // no horizontal stroke
        {U'│', U'│', U' '}, {U'┃', U'┃', U' '}, {U'║', U'║', U' '},
        // dashes repeat
        {U'┄', U'┄', U'┄'}, {U'┉', U'┉', U'┉'},
        // symbols
        {U'♭', U'♭', U' '}, {U'♯', U'♯', U' '}, {U'♪', U'♪', U' '}, {U'○', U'○', U' '},
    };
    for (const auto& c : cases) {
        GlyphPair p = spread_narrow_glyph(c.glyph);
        EXPECT_EQ(p.left, c.left) << std::hex << uint32_t(c.glyph);
        EXPECT_EQ(p.right, c.right) << std::hex << uint32_t(c.glyph);
    }
}

TEST(AsciiStandIn, BoxDrawingByItsStrokes) {
    const std::pair<char32_t, char> cases[] = {
        {U'━', '='}, {U'─', '-'}, {U'═', '='}, {U'│', '|'}, {U'┃', '|'}, {U'┿', '+'}, {U'┯', '+'},
        {U'┌', '+'}, {U'╴', '-'}, {U'↑', '^'}, {U'▼', 'v'}, {U'→', '>'}, {U'↕', '|'}, {U'上', '?'},
        {U'A', 'A'},
    };
    for (auto [glyph, ascii] : cases) EXPECT_EQ(ascii_stand_in(glyph), ascii) << std::hex << uint32_t(glyph);
}

}  // namespace
