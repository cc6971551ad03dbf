// The notice shown while the window is smaller than the screen: the size it
// needs and the size it has, in English and then in Japanese, in the longest
// wording whose lines, wrapped at the window's width, fit the window. Any
// window of at least 20 x 3 holds both languages whole.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The terminal's width of a glyph; less than 1 for one it cannot show.
using NoticeGlyphWidth = std::function<int(char32_t)>;

// The lines, top to bottom; each at most `columns` wide. Without the
// Japanese where the terminal cannot show it.
std::vector<std::u32string> small_window_notice(int columns, int rows, const NoticeGlyphWidth& width);
