#include "terminal/small_window_notice.h"

#include <string_view>


namespace {

// The wordings, longest first. W and H stand for the window's size. A
// blank may break the line, '~' is a blank that may not, and '|' a place
// where the line may break without a blank (between Japanese words).
struct Wording {
    std::u32string_view english, japanese;
};
constexpr Wording WORDINGS[] = {
    {U"ZIMBELA needs a window of at least 80~x~25 (this one is W~x~H): please enlarge it.",
     U"80~x~25~以上の|ウィンドウが|必要です|（今は~W~x~H）。|広げて|ください。"},
    {U"ZIMBELA needs a window of 80~x~25 or more; this one is W~x~H.",
     U"80~x~25~以上が|必要です|（今は~W~x~H）。"},
    {U"Needs 80~x~25, now W~x~H", U"80~x~25~以上が|必要|（今~W~x~H）"},
    {U"need 80x25 now WxH", U"80x25 必要 今 WxH"},
};

struct Unit {
    std::u32string text;
    bool blank_before;
};

std::u32string number(int n) {
    std::u32string s;
    for (char c : std::to_string(n)) s += static_cast<char32_t>(c);
    return s;
}

// The words of a wording, its sizes filled in.
std::vector<Unit> units(std::u32string_view text, int columns, int rows) {
    std::vector<Unit> out;
    Unit unit{U"", false};
    for (char32_t c : text) {
        if (c == U' ' || c == U'|') {
            if (!unit.text.empty()) out.push_back(unit);
            unit = {U"", c == U' '};
        } else if (c == U'~') {
            unit.text += U' ';
        } else if (c == U'W') {
            unit.text += number(columns);
        } else if (c == U'H') {
            unit.text += number(rows);
        } else {
            unit.text += c;
        }
    }
    if (!unit.text.empty()) out.push_back(unit);
    return out;
}

int text_width(const std::u32string& text, const NoticeGlyphWidth& width) {
    int total = 0;
    for (char32_t c : text) {
        int w = c < 0x80 ? 1 : width(c);
        if (w < 1) return -1;
        total += w;
    }
    return total;
}

// Greedy wrapping; false when a word is wider than the window.
bool wrap(const std::vector<Unit>& words, int columns, const NoticeGlyphWidth& width,
          std::vector<std::u32string>& lines) {
    std::u32string line;
    int used = 0;
    for (const Unit& word : words) {
        int w = text_width(word.text, width);
        if (w > columns) return false;
        int gap = word.blank_before && used > 0 ? 1 : 0;
        if (used > 0 && used + gap + w > columns) {
            lines.push_back(line);
            line.clear();
            used = 0;
            gap = 0;
        }
        if (gap) line += U' ';
        line += word.text;
        used += gap + w;
    }
    if (!line.empty()) lines.push_back(line);
    return true;
}

bool shows_all(std::u32string_view text, const NoticeGlyphWidth& width) {
    for (char32_t c : text)
        if (c >= 0x80 && width(c) < 1) return false;
    return true;
}

// A line cut to the window's width (a window below the smallest one the
// wordings are made for).
std::u32string cut(const std::u32string& line, int columns, const NoticeGlyphWidth& width) {
    std::u32string out;
    int used = 0;
    for (char32_t c : line) {
        int w = c < 0x80 ? 1 : width(c);
        if (used + w > columns) break;
        out += c;
        used += w;
    }
    return out;
}

}  // namespace

std::vector<std::u32string> small_window_notice(int columns, int rows, const NoticeGlyphWidth& width) {
    std::vector<std::u32string> lines;
    if (columns < 1 || rows < 1) return lines;
    bool japanese = true;
    for (const Wording& w : WORDINGS) japanese = japanese && shows_all(w.japanese, width);
    for (const Wording& w : WORDINGS) {
        lines.clear();
        bool fits = wrap(units(w.english, columns, rows), columns, width, lines);
        if (japanese) fits = fits && wrap(units(w.japanese, columns, rows), columns, width, lines);
        if (fits && static_cast<int>(lines.size()) <= rows) return lines;
    }
    // Smaller than any wording fits: the shortest, cut to the window.
    lines.clear();
    for (std::u32string_view text : {WORDINGS[3].english, WORDINGS[3].japanese}) {
        if (text == WORDINGS[3].japanese && !japanese) break;
        std::u32string line;
        for (const Unit& u : units(text, columns, rows)) line += (u.blank_before && !line.empty() ? U" " : U"") + u.text;
        if (static_cast<int>(lines.size()) < rows) lines.push_back(cut(line, columns, width));
    }
    return lines;
}
