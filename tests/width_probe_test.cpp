#include "terminal/width_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(AmbiguousOverride, OnlyTheTwoWordsCount) {
    EXPECT_EQ(ambiguous_override("wide"), AmbiguousWidth::Wide);
    EXPECT_EQ(ambiguous_override("narrow"), AmbiguousWidth::Narrow);
    for (const char* other : {"", "WIDE", "2", "wide ", "auto"})
        EXPECT_EQ(ambiguous_override(other), AmbiguousWidth::Unknown) << other;
    EXPECT_EQ(ambiguous_override(nullptr), AmbiguousWidth::Unknown);
}

TEST(AmbiguousFromColumn, TheGlyphWrittenInColumnOne) {
    EXPECT_EQ(ambiguous_from_column(2), AmbiguousWidth::Narrow);
    EXPECT_EQ(ambiguous_from_column(3), AmbiguousWidth::Wide);
    // The cursor did not move, or moved elsewhere: the terminal did not
    // draw the glyph as asked.
    for (int column : {0, 1, 4, 80}) EXPECT_EQ(ambiguous_from_column(column), AmbiguousWidth::Unknown) << column;
}

struct ScanCase {
    const char* what;
    std::vector<std::string> pieces;  // as read(), one after another
    std::string keys;                 // what goes on to the keys, in order
    int row, column;                  // the answer; 0 none
};

TEST(CursorReportScanner, PicksTheAnswerOutOfTheTyping) {
    const ScanCase cases[] = {
        {"the answer alone", {"\x1b[1;3R"}, "", 1, 3},
        {"keys before and after", {"ab\x1b[1;2Rcd"}, "abcd", 1, 2},
        {"in pieces", {"\x1b", "[1", ";", "3", "R"}, "", 1, 3},
        {"split after the separator", {"x\x1b[12;", "40Ry"}, "xy", 12, 40},
        {"an arrow key before it", {"\x1b[A\x1b[1;3R"}, "\x1b[A", 1, 3},
        {"an application-mode arrow", {"\x1bOA", "\x1b[1;3R"}, "\x1bOA", 1, 3},
        {"a lone Escape, then the answer", {"\x1b", "\x1b[1;2R"}, "\x1b", 1, 2},
        {"a function key like it, but with a tilde", {"\x1b[15~"}, "\x1b[15~", 0, 0},
        {"no answer, just keys", {"9 "}, "9 ", 0, 0},
        {"only the first answer is taken", {"\x1b[1;3R\x1b[1;2R"}, "\x1b[1;2R", 1, 3},
        {"UTF-8 typed", {"\xE3\x81\x82\x1b[1;2R"}, "\xE3\x81\x82", 1, 2},
    };
    for (const ScanCase& c : cases) {
        CursorReportScanner scanner;
        std::string keys;
        for (const std::string& piece : c.pieces) keys += scanner.feed(piece);
        keys += scanner.flush();
        EXPECT_EQ(keys, c.keys) << c.what;
        EXPECT_EQ(scanner.answered(), c.column != 0) << c.what;
        EXPECT_EQ(scanner.row(), c.row) << c.what;
        EXPECT_EQ(scanner.column(), c.column) << c.what;
    }
}

TEST(CursorReportScanner, AStartOfTheAnswerIsHeldUntilItIsOneOrNot) {
    CursorReportScanner scanner;
    EXPECT_EQ(scanner.feed("a\x1b[1"), "a");
    EXPECT_FALSE(scanner.answered());
    // Escape and '[' then a letter: a key after all, given on whole.
    EXPECT_EQ(scanner.feed("B"), "\x1b[1B");
    EXPECT_EQ(scanner.feed("\x1b["), "");
    EXPECT_EQ(scanner.flush(), "\x1b[") << "no answer came: the bytes were keys";
    EXPECT_EQ(scanner.flush(), "");
}

}  // namespace
