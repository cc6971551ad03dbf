#include "terminal/width_probe.h"

#include <cstring>

namespace {

constexpr char ESC = 0x1B;

// How far `text` (which starts with ESC) matches ESC [ digits ; digits R:
// Complete with the numbers, Partial while it may still become one, None.
enum class Match { None, Partial, Complete };

Match match_report(std::string_view text, std::size_t& length, int& row, int& column) {
    std::size_t i = 1;
    if (i == text.size()) return Match::Partial;
    if (text[i++] != '[') return Match::None;
    int numbers[2] = {0, 0};
    for (int n = 0; n < 2; ++n) {
        std::size_t digits = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 5; ++i, ++digits)
            numbers[n] = numbers[n] * 10 + (text[i] - '0');
        if (i == text.size()) return Match::Partial;
        if (digits == 0) return Match::None;
        if (text[i++] != (n == 0 ? ';' : 'R')) return Match::None;
        if (n == 0 && i == text.size()) return Match::Partial;
    }
    length = i;
    row = numbers[0];
    column = numbers[1];
    return Match::Complete;
}

}  // namespace

AmbiguousWidth ambiguous_override(const char* value) {
    if (!value) return AmbiguousWidth::Unknown;
    if (std::strcmp(value, "wide") == 0) return AmbiguousWidth::Wide;
    if (std::strcmp(value, "narrow") == 0) return AmbiguousWidth::Narrow;
    return AmbiguousWidth::Unknown;
}

AmbiguousWidth ambiguous_from_column(int column) {
    if (column == 2) return AmbiguousWidth::Narrow;
    if (column == 3) return AmbiguousWidth::Wide;
    return AmbiguousWidth::Unknown;
}

std::string CursorReportScanner::feed(std::string_view bytes) {
    std::string text = held_;
    text.append(bytes);
    held_.clear();
    std::string keys;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != ESC || answered()) {
            keys += text[i++];
            continue;
        }
        std::size_t length = 0;
        int row = 0, column = 0;
        switch (match_report(std::string_view(text).substr(i), length, row, column)) {
            case Match::Complete:
                row_ = row;
                column_ = column;
                i += length;
                break;
            case Match::Partial:
                held_ = text.substr(i);
                return keys;
            case Match::None:
                keys += text[i++];
                break;
        }
    }
    return keys;
}

std::string CursorReportScanner::flush() {
    std::string held;
    held.swap(held_);
    return held;
}
