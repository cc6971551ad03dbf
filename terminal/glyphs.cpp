#include "terminal/glyphs.h"

#include <array>
#include <string_view>

#include "terminal/sjis_codec.h"

namespace {

// The IBM PC character set's glyphs for the control bytes 0x00-0x1F.
constexpr std::array<char32_t, 32> ibm_control_glyphs = {
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
};

// The PC-98 character set shows arrows for 0x1C-0x1F.
constexpr std::array<char32_t, 4> pc98_arrow_glyphs = {U'→', U'←', U'↑', U'↓'};

// The strokes of the box-drawing characters U+2500-U+257F on their left and
// right sides: '.' none, 'l' light, 'h' heavy, 'd' double; 'r' a dashed
// horizontal line, which simply repeats. One row of 16 characters per line.
constexpr std::string_view box_left =
    "lh..rr..rr......"   // 2500 ─━│┃┄┅┆┇┈┉┊┋┌┍┎┏
    "lhlh....lhlh...."   // 2510 ┐┑┒┓└┕┖┗┘┙┚┛├┝┞┟
    "....lhlllhhhlhlh"   // 2520 ┠┡┢┣┤┥┦┧┨┩┪┫┬┭┮┯
    "lhlhlhlhlhlhlhlh"   // 2530 ┰┱┲┳┴┵┶┷┸┹┺┻┼┽┾┿
    "lllhlhlhhhlhrr.."   // 2540 ╀╁╂╃╄╅╆╇╈╉╊╋╌╍╎╏
    "d....dld...dld.."   // 2550 ═║╒╓╔╕╖╗╘╙╚╛╜╝╞╟
    ".dlddlddlddld.ll"   // 2560 ╠╡╢╣╤╥╦╧╨╩╪╫╬╭╮╯
    "....l...h...l.h.";  // 2570 ╰╱╲╳╴╵╶╷╸╹╺╻╼╽╾╿
constexpr std::string_view box_right =
    "lh..rr..rr..lhlh"   // 2500
    "....lhlh....lhll"   // 2510
    "lhhh........llhh"   // 2520
    "llhhllhhllhhllhh"   // 2530
    "llllhlhhhlhhrr.."   // 2540
    "d.dld...dld...dl"   // 2550
    "d...dlddlddldl.."   // 2560
    "l.....l...h.h.l.";  // 2570
static_assert(box_left.size() == 128 && box_right.size() == 128);

constexpr char32_t BOX_FIRST = 0x2500, BOX_LAST = 0x257F;

bool is_box(char32_t glyph) { return glyph >= BOX_FIRST && glyph <= BOX_LAST; }

// The box-drawing characters that are horizontal strokes only.
bool has_vertical_stroke(char32_t glyph) {
    constexpr std::u32string_view horizontal_only = U"─━┄┅┈┉╌╍═╴╶╸╺╼╾";
    return horizontal_only.find(glyph) == std::u32string_view::npos;
}

char32_t stroke_glyph(char weight) {
    switch (weight) {
        case 'l': return U'─';
        case 'h': return U'━';
        case 'd': return U'═';
        default: return U' ';
    }
}

}  // namespace

char32_t single_byte_glyph(uint8_t byte, bool pc98) {
    if (byte < 0x20) {
        if (!pc98) return ibm_control_glyphs[byte];
        return byte >= 0x1C ? pc98_arrow_glyphs[byte - 0x1C] : U' ';
    }
    if (byte < 0x7F) return byte;
    if (byte == 0x7F) return pc98 ? U' ' : U'⌂';
    if (byte >= 0xA1 && byte <= 0xDF) return U'\uFF61' + (byte - 0xA1);  // half-width katakana
    return U' ';
}

char32_t double_byte_glyph(uint8_t lead, uint8_t trail, bool pc98) {
    // The NEC ruled-line codes run in the order of Unicode's box drawing.
    if (pc98 && lead == 0x86 && trail >= 0xA2 && trail <= 0xE1) return BOX_FIRST + (trail - 0xA2);
    return sjis_pair_to_unicode(lead, trail);
}

GlyphPair spread_narrow_glyph(char32_t glyph) {
    if (!is_box(glyph)) return {glyph, U' '};
    char left = box_left[glyph - BOX_FIRST], right = box_right[glyph - BOX_FIRST];
    if (right == 'r') return {glyph, glyph};
    // A corner or tee open to the left only sits in the right cell, so that
    // its vertical stroke ends the line: "─┐", "─┤".
    if (left != '.' && right == '.') return {stroke_glyph(left), glyph};
    return {glyph, stroke_glyph(right)};
}

char ascii_stand_in(char32_t glyph) {
    if (glyph >= 0x20 && glyph < 0x7F) return static_cast<char>(glyph);
    // The full-width forms of ASCII: the length digits １ ２ ４ ８, letters.
    if (glyph >= 0xFF01 && glyph <= 0xFF5E) return static_cast<char>(glyph - 0xFF01 + 0x21);
    if (glyph >= 0x2571 && glyph <= 0x2573) return glyph == 0x2571 ? '/' : glyph == 0x2572 ? '\\' : 'X';
    if (is_box(glyph)) {
        char left = box_left[glyph - BOX_FIRST], right = box_right[glyph - BOX_FIRST];
        if (left == '.' && right == '.') return '|';
        if (!has_vertical_stroke(glyph)) return left == 'h' || left == 'd' || right == 'h' || right == 'd' ? '=' : '-';
        return '+';
    }
    switch (glyph) {
        case U'↑': case U'▲': return '^';
        case U'↓': case U'▼': return 'v';
        case U'→': case U'►': return '>';
        case U'←': case U'◄': return '<';
        case U'↕': case U'↨': return '|';
        case U'↔': return '-';
        case U'\u3000': return ' ';
        case U'♯': return '#';
        case U'♭': return 'b';
        case U'♪': case U'♫': return 'd';
        case U'・': case U'•': return '.';
        case U'―': case U'‐': return '-';
        default: return '?';
    }
}
