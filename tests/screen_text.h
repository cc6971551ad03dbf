// Reading the bytes of the emulated text screen in tests.
#pragma once

#include <string>

#include "console/text_screen.h"

// The bytes of columns from..to of a row (1-based) of a screen.
inline std::string screen_text(const TextScreen& screen, int row, int from = 1, int to = SCREEN_COLUMNS) {
    std::string s;
    for (int c = from; c <= to; ++c) s += static_cast<char>(screen.cells[row - 1][c - 1].byte);
    return s;
}

// The same of the screen as it is now.
inline std::string screen_text(int row, int from = 1, int to = SCREEN_COLUMNS) {
    return screen_text(text_screen, row, from, to);
}
