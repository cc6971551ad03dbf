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

TEST(EncodingFromColumn, TwoBytesOfUtf8MoveAUtf8TerminalOneColumn) {
    EXPECT_EQ(encoding_from_column(2), TerminalEncoding::Utf8);
    EXPECT_EQ(encoding_from_column(3), TerminalEncoding::EightBit);
    for (int column : {0, 1, 4, 80}) EXPECT_EQ(encoding_from_column(column), TerminalEncoding::Unknown) << column;
    // The question's bytes are no C1 control in an 8-bit terminal, and the
    // character is narrow wherever ambiguous ones are wide.
    ASSERT_EQ(PROBE_ENCODING_BYTES.size(), 2u);
    for (char b : PROBE_ENCODING_BYTES) EXPECT_GE(static_cast<unsigned char>(b), 0xA0);
}

}  // namespace
