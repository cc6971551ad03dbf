/*
 * Checks the bytes ScreenUpdate writes to bring a terminal to a wanted screen, both as exact
 * strings and by their effect. In the fixture, send() asks for an update and plays its bytes into
 * the Emulator, so the emulated cells and what ScreenUpdate remembers advance together;
 * expect_shown() then compares the cells with the wanted screen. A new ScreenUpdate draws
 * everything first, so tests of small changes send a plain page before the edit they measure. The
 * parking and codeset tests at the end use variants of the codes and compare strings alone.
 */
#include "terminal/screen_update.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// A terminal with short, easily read codes, and an emulator of it that
// applies what an update writes, as a real terminal would: a wide glyph
// covers two cells, writing over half of one blanks the other half.
class FakeCodes : public TerminalCodes {
public:
    // Rows and columns count from 0 in the program and from 1 in the codes: move(2, 10) gives
    // "3;11".
    std::string move(int row, int column) const override {
        return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
    }
    std::string column(int column) const override { return "\x1b[" + std::to_string(column + 1) + "G"; }
    std::string forward(int count) const override { return "\x1b[" + std::to_string(count) + "C"; }
    // Names the whole target style rather than the difference, but only colours and reverse. The
    // other flags are not written, so the styles below keep them false.
    std::string style(const CellStyle& from, const CellStyle& to) const override {
        if (from == to) return {};
        return "\x1b{" + std::to_string(to.fg) + "," + std::to_string(to.bg) + "," + (to.reverse ? "r" : "") + "}";
    }
    std::string clear() const override { return "\x1b[2J"; }
    std::string cursor_shown(bool shown) const override { return shown ? "\x1b+" : "\x1b-"; }
};

constexpr CellStyle PAGE{16, 231, false, false, false, false};
constexpr CellStyle STAFF{19, 231, false, false, false, false};
constexpr CellStyle LABEL{231, 240, false, false, false, false};
constexpr CellStyle INVERSE{-1, -1, false, true, false, false};

// A simple rule shared by set() and put(), so both sides agree on widths. Box drawing and ♭ lie
// below 0x3000 and take one column; ｶ at U+FF76 takes two here.
bool wide(char32_t g) { return g >= 0x3000; }

struct Emulator {
    TerminalCell cells[SCREEN_ROWS][SCREEN_COLUMNS];
    int row = 0, column = 0;
    CellStyle pen{-1, -1, false, false, false, false};
    bool cursor = true;

    void put(char32_t g) {
        int w = wide(g) ? 2 : 1;
        // A wide glyph in the last column would need a cell beyond the row, so it is dropped.
        if (column + w > SCREEN_COLUMNS) return;
        // Runs before the new glyph is stored, because it needs the old widths. A narrow glyph
        // written at column 21 over a pair at 20-21 finds width 0 there and blanks column 20.
        for (int c = column; c < column + w; ++c) {
            // Writing over half of a wide glyph blanks its other half.
            if (cells[row][c].width == 2 && c + 1 < SCREEN_COLUMNS && c + 1 >= column + w)
                cells[row][c + 1] = {U' ', 1, cells[row][c].style};
            if (cells[row][c].width == 0 && c > 0 && c - 1 < column) cells[row][c - 1] = {U' ', 1, cells[row][c].style};
        }
        cells[row][column] = {g, static_cast<uint8_t>(w), pen};
        if (w == 2) cells[row][column + 1] = {U' ', 0, pen};
        // The cursor stays in the last column after a glyph there; this terminal does not wrap.
        column = std::min(column + w, SCREEN_COLUMNS - 1);
    }

    // Takes escape codes and UTF-8 glyphs one at a time. It knows just the codes FakeCodes makes
    // and expects each to be complete within the string.
    void apply(const std::string& bytes) {
        for (std::size_t i = 0; i < bytes.size();) {
            unsigned char b = static_cast<unsigned char>(bytes[i]);
            if (b == 0x1B) {
                char kind = bytes[i + 1];
                if (kind == '+' || kind == '-') {
                    cursor = kind == '+';
                    i += 2;
                    continue;
                }
                if (kind == '{') {
                    std::size_t end = bytes.find('}', i);
                    std::string body = bytes.substr(i + 2, end - i - 2);
                    // stoi stops at the comma, so "19,231," gives 19 and then 231; a final r means
                    // reverse.
                    int fg = std::stoi(body), bg = std::stoi(body.substr(body.find(',') + 1));
                    pen = {fg, bg, false, body.back() == 'r', false, false};
                    i = end + 1;
                    continue;
                }
                // The search starts past the "[" and ends at the letter that names the command;
                // what lies between is its arguments.
                std::size_t end = bytes.find_first_of("HGCJ", i + 2);
                std::string args = bytes.substr(i + 2, end - i - 2);
                switch (bytes[end]) {
                    case 'H':
                        row = std::stoi(args) - 1;
                        column = std::stoi(args.substr(args.find(';') + 1)) - 1;
                        break;
                    case 'G': column = std::stoi(args) - 1; break;
                    case 'C': column += std::stoi(args); break;
                    // Clearing fills the cells with the current pen's style and sends the cursor
                    // home.
                    case 'J':
                        for (auto& r : cells)
                            for (auto& c : r) c = {U' ', 1, pen};
                        row = column = 0;
                        break;
                }
                i = end + 1;
                continue;
            }
            char32_t g;
            int n;
            // The lead byte gives the length and the top bits, and each later byte adds six more.
            // For ━, E2 94 81 goes from 2 to 0x94 to 0x2501.
            if (b < 0x80) g = b, n = 1;
            else if (b < 0xE0) g = b & 0x1F, n = 2;
            else if (b < 0xF0) g = b & 0x0F, n = 3;
            else g = b & 0x07, n = 4;
            for (int k = 1; k < n; ++k) g = g << 6 | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
            put(g);
            i += static_cast<std::size_t>(n);
        }
    }
};

// The same to the eye: a blank shows only its background.
bool looks_alike(const TerminalCell& a, const TerminalCell& b) {
    if (a.glyph != b.glyph || a.width != b.width) return false;
    // The trail's style is not compared, since the lead cell's comparison covers the glyph's look.
    if (a.width == 0) return true;
    // Lets an update write a blank with whatever pen is in force if the background matches.
    // Reverse is left out because it shows the foreground colour as background.
    if (a.glyph == U' ' && !a.style.reverse && !b.style.reverse) return a.style.bg == b.style.bg;
    return a.style == b.style;
}

TerminalScreen page() {
    TerminalScreen s{};
    for (auto& r : s.cells)
        for (auto& c : r) c = {U' ', 1, PAGE};
    s.cursor_visible = false;
    return s;
}

// Writes the trail of a wide glyph too, so that needs a column to its right. Neighbours are not
// mended: the caller must not leave half of an old pair behind.
void set(TerminalScreen& s, int row, int column, char32_t g, CellStyle style) {
    s.cells[row][column] = {g, static_cast<uint8_t>(wide(g) ? 2 : 1), style};
    if (wide(g)) s.cells[row][column + 1] = {U' ', 0, style};
}

class ScreenUpdateTest : public ::testing::Test {
protected:
    FakeCodes codes;
    ScreenUpdate update;
    Emulator terminal;

    // Every update in a fixture test goes through here; one not applied to the emulator would
    // leave it behind what ScreenUpdate believes is shown.
    std::string send(const TerminalScreen& want) {
        std::string bytes = update.update(want, codes);
        terminal.apply(bytes);
        return bytes;
    }

    void expect_shown(const TerminalScreen& want) {
        // A failed ASSERT leaves only this helper, so a caller that loops must check
        // HasFatalFailure() itself.
        for (int r = 0; r < SCREEN_ROWS; ++r)
            for (int c = 0; c < SCREEN_COLUMNS; ++c)
                ASSERT_TRUE(looks_alike(terminal.cells[r][c], want.cells[r][c])) << "row " << r << " column " << c;
        EXPECT_EQ(terminal.cursor, want.cursor_visible);
    }
};

TEST_F(ScreenUpdateTest, FirstUpdateClearsAndDrawsEverything) {
    TerminalScreen s = page();
    set(s, 0, 0, U'━', STAFF);
    std::string bytes = send(s);
    // The cursor is hidden before the clear, so it is not seen running about during the drawing.
    EXPECT_EQ(bytes.substr(0, 6), "\x1b-\x1b[2J");
    expect_shown(s);
}

TEST_F(ScreenUpdateTest, NothingChangedWritesNothing) {
    TerminalScreen s = page();
    send(s);
    EXPECT_EQ(send(s), "");
}

TEST_F(ScreenUpdateTest, OneCellIsAMoveAndItsGlyph) {
    TerminalScreen s = page();
    send(s);
    set(s, 2, 10, U'x', PAGE);
    // No style code appears, because the first drawing left the pen in the page style.
    EXPECT_EQ(send(s), "\x1b[3;11Hx");
}

TEST_F(ScreenUpdateTest, ShortGapsAreWrittenOverLongOnesJumped) {
    TerminalScreen s = page();
    set(s, 4, 11, U'a', PAGE);
    send(s);
    set(s, 4, 10, U'X', PAGE);
    set(s, 4, 12, U'Y', PAGE);
    set(s, 4, 40, U'Z', PAGE);
    // The unchanged a between X and Y costs one byte, less than any move. The 27 cells from Y to Z
    // are jumped, and "41G" is as long as "27C" would be.
    EXPECT_EQ(send(s), "\x1b[5;11HXaY\x1b[41GZ");  // a column move: as short as a move right
    expect_shown(s);
}

TEST_F(ScreenUpdateTest, StyleOnlyWhereItChangesAndNotForBlanks) {
    TerminalScreen s = page();
    send(s);
    set(s, 1, 0, U'┿', STAFF);
    set(s, 1, 1, U' ', PAGE);  // a blank in the page style after a staff glyph
    set(s, 1, 2, U'━', STAFF);
    // STAFF and PAGE share background 231, so the blank goes out in the staff pen and one style
    // code serves all three cells.
    EXPECT_EQ(send(s), "\x1b[2;1H\x1b{19,231,}┿ ━");
    expect_shown(s);
}

TEST_F(ScreenUpdateTest, WideGlyphReplacedByNarrowOnesAndBack) {
    TerminalScreen s = page();
    set(s, 3, 20, U'上', LABEL);
    send(s);
    expect_shown(s);
    set(s, 3, 20, U'♭', PAGE);
    set(s, 3, 21, U' ', PAGE);
    send(s);
    expect_shown(s);
    set(s, 3, 21, U'下', LABEL);  // across the old pair's boundary
    send(s);
    expect_shown(s);
}

TEST_F(ScreenUpdateTest, CursorShownAtItsPlace) {
    TerminalScreen s = page();
    send(s);
    s.cursor_visible = true;
    s.cursor_row = 24;
    s.cursor_column = 0;
    EXPECT_EQ(send(s), "\x1b[25;1H\x1b+");
    EXPECT_EQ(send(s), "");
    s.cursor_visible = false;
    EXPECT_EQ(send(s), "\x1b-");
}

TEST_F(ScreenUpdateTest, ForgetRepaintsWholly) {
    TerminalScreen s = page();
    send(s);
    // Done behind the update's back: it still remembers the page as shown, and without forget()
    // the next send would write nothing.
    terminal.apply("\x1b[2J");  // the terminal lost its content
    update.forget();
    send(s);
    expect_shown(s);
}

// Random screens of every kind of cell, one after another: what the
// terminal ends up showing is always the wanted screen.
TEST_F(ScreenUpdateTest, RandomChangesAlwaysEndInTheWantedScreen) {
    // The fixed seed repeats the same edits on every run, so a failing round can be reproduced.
    std::mt19937 random(20240501);
    const char32_t glyphs[] = {U' ', U'a', U'━', U'┿', U'│', U'上', U'ｶ', U'♭'};
    const CellStyle styles[] = {PAGE, STAFF, LABEL, INVERSE};
    TerminalScreen s = page();
    for (int round = 0; round < 200; ++round) {
        int edits = static_cast<int>(random() % 60) + 1;
        for (int e = 0; e < edits; ++e) {
            int r = static_cast<int>(random() % SCREEN_ROWS);
            // The last column is left out so that a wide glyph has room for its trail.
            int c = static_cast<int>(random() % (SCREEN_COLUMNS - 1));
            char32_t g = glyphs[random() % std::size(glyphs)];
            // keep the rows consistent: no half of a wide glyph left alone
            if (s.cells[r][c].width == 0) set(s, r, c - 1, U' ', PAGE);
            // Handles a pair starting at c, or one at c + 1 that a new wide glyph would cut. With
            // a pair at 11-12 and a wide glyph going to 10, column 11 is blanked here and its
            // orphaned trail at 12 below.
            if (s.cells[r][c].width == 2 || (wide(g) && s.cells[r][c + 1].width == 2)) {
                set(s, r, c + 1, U' ', PAGE);
                if (c + 2 < SCREEN_COLUMNS && s.cells[r][c + 2].width == 0) set(s, r, c + 2, U' ', PAGE);
            }
            set(s, r, c, g, styles[random() % std::size(styles)]);
        }
        s.cursor_visible = random() % 4 == 0;
        s.cursor_row = static_cast<int>(random() % SCREEN_ROWS);
        s.cursor_column = static_cast<int>(random() % SCREEN_COLUMNS);
        send(s);
        expect_shown(s);
        // Stops at the first wrong screen; later rounds would build on it and bury the cause.
        if (HasFatalFailure()) return;
    }
}

}  // namespace

// A terminal without a way to hide its cursor: the cursor waits in the
// bottom-right cell after every frame, where it hides nothing of the
// screen's text.
class NoCursorHiding : public FakeCodes {
public:
    // The empty string for hiding is what tells the update that this terminal cannot do it.
    std::string cursor_shown(bool shown) const override { return shown ? "\x1b+" : ""; }
};

TEST(ScreenUpdateParking, WithoutCursorHidingTheCursorIsParkedBottomRight) {
    NoCursorHiding codes;
    ScreenUpdate update;
    TerminalScreen s = page();
    std::string first = update.update(s, codes);
    EXPECT_EQ(first.substr(first.size() - 8), "\x1b[25;80H");
    EXPECT_EQ(update.update(s, codes), "") << "parked already";
    set(s, 3, 5, U'x', PAGE);
    // Drawing x pulls the cursor out of its corner, so the same update must end by moving it back.
    EXPECT_EQ(update.update(s, codes), "\x1b[4;6Hx\x1b[25;80H");
    // The cursor shown where the screen wants it, parked again when hidden.
    s.cursor_visible = true;
    s.cursor_row = 10;
    s.cursor_column = 2;
    EXPECT_EQ(update.update(s, codes), "\x1b[11;3H\x1b+");
    s.cursor_visible = false;
    // With no code for hiding, the move to the corner is all that is written.
    EXPECT_EQ(update.update(s, codes), "\x1b[25;80H");
}

TEST(ScreenUpdateParking, WithCursorHidingNothingMoves) {
    FakeCodes codes;
    ScreenUpdate update;
    TerminalScreen s = page();
    update.update(s, codes);
    set(s, 3, 5, U'x', PAGE);
    EXPECT_EQ(update.update(s, codes), "\x1b[4;6Hx");
}

// The glyphs go through the codes: a terminal in another codeset gets its
// own bytes, and the cost of a rewrite is counted in them.
class LatinCodes : public FakeCodes {
public:
    // Replaces the UTF-8 output with one byte per glyph, and "?" for those from 0x100 up.
    void glyph(std::string& out, char32_t ch) const override { out += ch < 0x100 ? static_cast<char>(ch) : '?'; }
};

TEST(ScreenUpdateCodeset, GlyphsAreWrittenInTheTerminalsCodeset) {
    LatinCodes codes;
    ScreenUpdate update;
    TerminalScreen s = page();
    update.update(s, codes);
    set(s, 0, 0, U'\u00E9', PAGE);
    // é is the single byte E9 here, where UTF-8 would take two. The Emulator is not used, as it
    // would read E9 as the start of a three-byte glyph.
    EXPECT_EQ(update.update(s, codes), "\x1b[1;1H\xE9");
}
