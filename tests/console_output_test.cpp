/*
 * Feeds bytes to ConsoleOutput::write and checks which reach the text screen and which only change
 * its record of the function key line. The fixture gives each test a new host and parser. Tests
 * that depend on the output position set it first with con_goto.
 */
#include "console/console_output.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "tests/scripted_host.h"
#include "console/text_screen.h"
#include "tests/screen_text.h"

namespace {

class ConsoleOutputTest : public ::testing::Test {
protected:
    ScriptedHost host;
    ConsoleOutput out;

    void write(const std::string& bytes) { out.write(bytes.data(), bytes.size()); }
    std::string row_text(int row, int from, int to) { return screen_text(row, from, to); }
};

TEST_F(ConsoleOutputTest, FunctionKeyLineSequencesAreTakenNotShown) {
    con_goto(5, 2);
    uint32_t generation = text_screen.generation;
    EXPECT_TRUE(out.function_key_line_shown());
    write("\x1b[>1h");
    EXPECT_FALSE(out.function_key_line_shown());
    write("\x1b[>1l");
    EXPECT_TRUE(out.function_key_line_shown());
    // Nothing reached the screen and the output position did not move.
    EXPECT_EQ(text_screen.generation, generation);
    EXPECT_EQ(text_screen.column, 5);
    EXPECT_EQ(text_screen.row, 2);
}

TEST_F(ConsoleOutputTest, SequenceSplitOverSeveralWrites) {
    // One byte per call, so the parser has to keep its place in a sequence between writes.
    for (char byte : std::string("\x1b[>1h")) write(std::string(1, byte));
    EXPECT_FALSE(out.function_key_line_shown());
}

TEST_F(ConsoleOutputTest, TextGoesToTheScreenAtTheOutputPosition) {
    con_goto(3, 4);
    con_set_attr(0x00F0);
    // The literal is split after \x1b because 7, e and f are hex digits and would join the escape.
    write("ab\x1b[2Jcd\x1b" "7ef");
    // The other sequences are dropped whole; the text around them is shown.
    EXPECT_EQ(row_text(4, 3, 10), "abcdef  ");
    EXPECT_EQ(screen_cell(3, 4).attr, 0x00F0);
    EXPECT_TRUE(out.function_key_line_shown());
}

TEST_F(ConsoleOutputTest, LookalikeSequencesDoNotToggleTheLine) {
    // Each differs in one part: final m, no >, number 5, and 11, which a match on its first digit
    // would take for 1.
    write("\x1b[>1m\x1b[1h\x1b[>5h\x1b[>11h");
    EXPECT_TRUE(out.function_key_line_shown());
    EXPECT_EQ(row_text(1, 1, 4), "    ");
}

}  // namespace
