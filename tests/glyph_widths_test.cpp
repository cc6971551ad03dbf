/*
 * Checks how many terminal columns a character takes and which bytes it becomes in the output
 * codeset. The character tables are tested alone first; the width tests then vary the setting for
 * ambiguous glyphs, the locale flag and the codeset, and the last tests look at the codeset by
 * itself. LC_CTYPE is shared by the whole process, so the tests that set it put it back to "C" at
 * their end.
 */
#include "terminal/glyph_widths.h"

#include <gtest/gtest.h>

#include <clocale>

#include "terminal/east_asian_width.h"
#include "terminal/output_codeset.h"

namespace {

// The two properties exclude each other on these glyphs: 音 is wide and not ambiguous, ━ ambiguous
// and not wide, and ｶ, being half-width, is neither.
TEST(EastAsianWidth, TheScreensGlyphs) {
    // Box drawing, the accidentals and the note, arrows, the triangles.
    for (char32_t g : {U'━', U'─', U'┃', U'┿', U'♪', U'♯', U'♭', U'↕', U'▲', U'▼', U'×'})
        EXPECT_TRUE(east_asian_ambiguous(g)) << static_cast<uint32_t>(g);
    for (char32_t g : {U'a', U' ', U'ｶ', U'１', U'音', U'〓'}) EXPECT_FALSE(east_asian_ambiguous(g)) << static_cast<uint32_t>(g);
    for (char32_t g : {U'１', U'音', U'ビ', U'〓', U'\u3000', char32_t{0x20000}})
        EXPECT_TRUE(east_asian_wide(g)) << static_cast<uint32_t>(g);
    for (char32_t g : {U'a', U'ｶ', U'━', U'♪'}) EXPECT_FALSE(east_asian_wide(g)) << static_cast<uint32_t>(g);
    // The ends of the tables.
    EXPECT_FALSE(east_asian_ambiguous(0));
    // U+10FFFD is the last private-use character and U+10FFFF a noncharacter two past it, so the
    // table's last range must not run on to the end of Unicode.
    EXPECT_TRUE(east_asian_ambiguous(0x10FFFD));
    EXPECT_FALSE(east_asian_ambiguous(0x10FFFF));
}

struct WidthCase {
    char32_t glyph;
    int unknown, narrow, wide;  // by the ambiguous width
};

// What the terminal is found to do decides the ambiguous glyphs only.
TEST(GlyphWidths, AmbiguousGlyphsFollowTheTerminal) {
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
    const WidthCase cases[] = {
        {U'a', 1, 1, 1}, {U'ｶ', 1, 1, 1}, {U'音', 2, 2, 2}, {U'１', 2, 2, 2},
        {U'━', 1, 1, 2}, {U'♭', 1, 1, 2}, {U'↕', 1, 1, 2},
    };
    for (bool locale_widths : {true, false}) {
        GlyphWidths widths;
        widths.set_up(nullptr, locale_widths);
        for (const WidthCase& c : cases) {
            // One object serves all the glyphs, so a width must follow the latest setting: ━ gives
            // 2 under Wide, and the ♭ after it must be back at 1 under Unknown.
            widths.set_ambiguous(AmbiguousWidth::Unknown);
            EXPECT_EQ(widths.width(c.glyph), c.unknown) << static_cast<uint32_t>(c.glyph) << " " << locale_widths;
            widths.set_ambiguous(AmbiguousWidth::Narrow);
            EXPECT_EQ(widths.width(c.glyph), c.narrow) << static_cast<uint32_t>(c.glyph) << " " << locale_widths;
            widths.set_ambiguous(AmbiguousWidth::Wide);
            EXPECT_EQ(widths.width(c.glyph), c.wide) << static_cast<uint32_t>(c.glyph) << " " << locale_widths;
        }
    }
    std::setlocale(LC_CTYPE, "C");
}

// A glyph the output codeset lacks cannot be shown, whatever the locale's
// width: the row then takes its ASCII stand-in.
TEST(GlyphWidths, WhatTheCodesetLacksHasNoWidth) {
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
    // Declared before widths, which gets its address, so that it is destroyed after it.
    OutputCodeset latin1;
    ASSERT_TRUE(latin1.choose("ISO-8859-1"));
    GlyphWidths widths;
    widths.set_up(&latin1, true);
    EXPECT_EQ(widths.width(U'a'), 1);
    // é is the single byte 0xE9 in ISO-8859-1 and so keeps its width.
    EXPECT_EQ(widths.width(U'\u00E9'), 1);
    EXPECT_LT(widths.width(U'━'), 1);
    EXPECT_LT(widths.width(U'音'), 1);
    std::setlocale(LC_CTYPE, "C");
}

TEST(OutputCodeset, UnicodeForUtf8AndTheCLocale) {
    for (const char* name : {"UTF-8", "utf8", "ANSI_X3.4-1968", ""}) EXPECT_TRUE(writes_utf8(name)) << name;
    for (const char* name : {"EUC-JP", "SHIFT_JIS", "ISO-8859-1"}) EXPECT_FALSE(writes_utf8(name)) << name;
}

struct EncodeCase {
    const char* codeset;
    char32_t glyph;
    const char* bytes;  // nullptr: the codeset lacks it
};

TEST(OutputCodeset, GlyphsInTheLocalesCodeset) {
    const EncodeCase cases[] = {
        {"UTF-8", U'━', "\xE2\x94\x81"},   {"UTF-8", U'a', "a"},
        {"EUC-JP", U'━', "\xA8\xAC"},      {"EUC-JP", U'♭', "\xA2\xF5"},  {"EUC-JP", U'１', "\xA3\xB1"},
        {"EUC-JP", U'ｶ', "\x8E\xB6"},      {"EUC-JP", U'a', "a"},         {"EUC-JP", U'↕', nullptr},
        {"SHIFT_JIS", U'音', "\x89\xB9"},  {"ISO-8859-1", U'━', nullptr},
    };
    for (const EncodeCase& c : cases) {
        OutputCodeset codeset;
        ASSERT_TRUE(codeset.choose(c.codeset)) << c.codeset;
        // Starting with text shows that append adds to the string and leaves it alone when the
        // glyph is missing: ↕ in EUC-JP must leave just "x".
        std::string out = "x";
        bool had = codeset.append(out, c.glyph);
        EXPECT_EQ(had, c.bytes != nullptr) << c.codeset << " " << static_cast<uint32_t>(c.glyph);
        EXPECT_EQ(out, std::string("x") + (c.bytes ? c.bytes : "")) << c.codeset << " " << static_cast<uint32_t>(c.glyph);
        EXPECT_EQ(codeset.has(c.glyph), had);
    }
}

TEST(OutputCodeset, ACodesetWithoutConverterKeepsUtf8) {
    OutputCodeset codeset;
    EXPECT_FALSE(codeset.choose("NO-SUCH-CODESET-42"));
    EXPECT_TRUE(codeset.utf8());
}

}  // namespace
