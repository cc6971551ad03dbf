// The title screen shown once at start-up: the ZIMBELA banner with three
// music symbols laid into it, the title line, a notice line and the advice
// to set the measure length.
#pragma once

#include <array>
#include <cstdint>

constexpr int BANNER_ROWS = 5;
constexpr int BANNER_CELLS = 51;

// Five rows of 51 cells, each ended by a NUL, then an empty row that ends the
// list. A space is an empty cell, any other byte (0x01 here) a filled one.
using BannerRow = std::array<char, BANNER_CELLS + 1>;
extern const std::array<BannerRow, BANNER_ROWS + 1> title_banner;

// One byte per banner cell, row after row (index 51 r + c), and a NUL: the
// characters written into the banner, blanks but for three symbols.
extern const std::array<char, BANNER_ROWS * BANNER_CELLS + 1> title_overlay;

// The rows of the advice lines; their texts are in screen_texts (the title
// line and the notice too).
extern const int16_t title_advice_rows[5];

void show_title();
