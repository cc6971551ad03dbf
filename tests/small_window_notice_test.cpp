/*
 * Checks the lines shown in a window smaller than 80 x 25: they must fit it, name both sizes and
 * use the longest wording there is room for. Each test passes small_window_notice a width function
 * that stands for the terminal and decides whether Japanese can be shown. The helpers then measure
 * the returned lines with such a function, or join them into one text and search that for the
 * sizes.
 */
#include "terminal/small_window_notice.h"

#include <gtest/gtest.h>

#include <string>

#include "terminal/east_asian_width.h"

namespace {

int terminal_width(char32_t c) { return east_asian_wide(c) ? 2 : 1; }
// A width of -1 marks a character the terminal cannot show; here that is everything outside ASCII.
int ascii_terminal_width(char32_t c) { return c < 0x80 ? 1 : -1; }

int width_of(const std::u32string& line, int (*width)(char32_t)) {
    int w = 0;
    for (char32_t c : line) w += width(c);
    return w;
}

// The lines as one text, each line break a blank: what the user reads.
std::u32string joined(const std::vector<std::u32string>& lines) {
    std::u32string text;
    for (const auto& line : lines) text += line + U" ";
    return text;
}

// Each byte becomes one character, so this is right for ASCII only, such as the digits and x of a
// size.
std::u32string u32(const std::string& s) { return std::u32string(s.begin(), s.end()); }

// Whether the text says the size needed and the size now, in either of the
// ways the wordings write a size.
bool says_size(const std::u32string& text, int columns, int rows) {
    auto has = [&](int a, int b) {
        return text.find(u32(std::to_string(a) + " x " + std::to_string(b))) != std::u32string::npos ||
               text.find(u32(std::to_string(a) + "x" + std::to_string(b))) != std::u32string::npos;
    };
    return has(80, 25) && has(columns, rows);
}

TEST(SmallWindowNotice, BothLanguagesFitEveryWindowFromTwentyByThree) {
    for (int columns : {20, 21, 25, 30, 40, 41, 55, 60, 61, 79, 80, 200}) {
        for (int rows : {3, 4, 5, 10, 20, 24, 25}) {
            if (columns >= 80 && rows >= 25) continue;
            auto lines = small_window_notice(columns, rows, terminal_width);
            ASSERT_LE(static_cast<int>(lines.size()), rows) << columns << " x " << rows;
            std::u32string english, japanese;
            for (const auto& line : lines) {
                EXPECT_LE(width_of(line, terminal_width), columns) << columns << " x " << rows;
                // Once a line holds a Japanese character, the lines after it count as Japanese
                // too, even one of plain digits, so the English has to come first.
                bool ja = false;
                for (char32_t c : line) ja = ja || c >= 0x3000;
                (ja || !japanese.empty() ? japanese : english) += line + U" ";
            }
            EXPECT_TRUE(says_size(english, columns, rows)) << columns << " x " << rows;
            EXPECT_TRUE(says_size(japanese, columns, rows)) << columns << " x " << rows;
            EXPECT_NE(japanese.find(U"必要"), std::u32string::npos) << columns << " x " << rows;
        }
    }
}

TEST(SmallWindowNotice, TheLongestWordingThatFits) {
    struct Case {
        int columns, rows;
        std::u32string_view says;
    };
    // The short form at 20 x 3 takes 19 columns. The full sentence takes 83 and fits in 90, where
    // a notice is due for the rows alone.
    const Case cases[] = {
        {90, 3, U"ZIMBELA needs a window of at least 80 x 25 (this one is 90 x 3): please enlarge it."},
        {60, 20, U"please enlarge it."},
        {60, 20, U"ください。"},
        {40, 10, U"please enlarge it."},
        {20, 3, U"need 80x25 now 20x3"},
    };
    for (const Case& c : cases) {
        std::u32string text = joined(small_window_notice(c.columns, c.rows, terminal_width));
        EXPECT_NE(text.find(c.says), std::u32string::npos) << c.columns << " x " << c.rows;
    }
    // Sizes are never split over two lines.
    for (const auto& line : small_window_notice(60, 20, terminal_width)) {
        // A break at a blank inside "80 x 25" would leave the x last on one line or first on the
        // next.
        EXPECT_NE(line.back(), U'x');
        EXPECT_NE(line.front(), U'x');
    }
}

TEST(SmallWindowNotice, EnglishAloneWhereTheTerminalCannotShowJapanese) {
    auto lines = small_window_notice(40, 10, ascii_terminal_width);
    // An empty notice would pass the loop below with nothing checked.
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines)
        for (char32_t c : line) EXPECT_LT(c, 0x80u);
    EXPECT_TRUE(says_size(joined(lines), 40, 10));
}

TEST(SmallWindowNotice, BelowTwentyByThreeWhatFits) {
    auto lines = small_window_notice(12, 2, terminal_width);
    ASSERT_LE(lines.size(), 2u);
    for (const auto& line : lines) EXPECT_LE(width_of(line, terminal_width), 12);
    EXPECT_TRUE(small_window_notice(0, 0, terminal_width).empty());
}

}  // namespace
