// The text screen in the user's terminal, through ncursesw: alternate
// screen, colours, the glyphs of both machines, minimal updates, a notice
// while the window is smaller than 80 x 25.
#pragma once

#include <curses.h>
#include <termios.h>

#include <atomic>
#include <cstdint>
#include <cwchar>
#include <unordered_map>

#include "console/attr_colours.h"
#include "console/text_screen.h"

class TerminalDisplay {
public:
    // Takes over the terminal; false when it cannot be set up.
    bool open(bool pc98);
    // Gives the terminal back as it was (leaves the alternate screen, shows
    // the cursor, restores the modes).
    void close();
    bool is_open() const { return open_; }

    // Brings the terminal up to date with the text screen. Only rows that
    // changed are rewritten into the curses screen, and curses sends only
    // the cells that differ. Cheap when nothing changed.
    void present(const TextScreen& screen);
    // The next present redraws every cell of the terminal (Ctrl-L, after a
    // resize, after a suspension).
    void invalidate() { full_repaint_ = true; }
    // The window changed size: adopt it; below 80 x 25 show the notice.
    void resized();
    // Ctrl-Z: give the terminal back for the time of the suspension, and
    // take it again afterwards.
    void suspend();
    void resume();

    // One key from the terminal without waiting: OK or KEY_CODE_YES with the
    // character or key code in ch, ERR when none is there.
    int read_key(wint_t& ch);

    // Async-signal-safe restore for a crash: writes the prepared terminal
    // strings and the saved modes, nothing else.
    void emergency_restore();

private:
    struct Style {
        attr_t attrs;
        int pair;
    };
    const Style& style_for(uint16_t attr);
    void draw_row(int row, const Cell (&cells)[SCREEN_COLUMNS]);
    static int glyph_width(char32_t glyph);
    static int ascii_width(char32_t glyph);
    void put_glyph(int row, int column, char32_t glyph, const Style& style);
    void show_notice();
    bool too_small() const;
    void prepare_emergency_strings();

    SCREEN* screen_ = nullptr;
    bool open_ = false;
    bool pc98_ = false;
    ColourDepth depth_ = ColourDepth::Mono;
    bool utf8_ = true;
    bool full_repaint_ = true;
    bool notice_shown_ = false;
    int cursor_state_ = -1;  // last curs_set value
    uint32_t presented_generation_ = 0;
    Cell shown_[SCREEN_ROWS][SCREEN_COLUMNS]{};
    std::unordered_map<uint16_t, Style> styles_;
    termios saved_modes_{};
    bool have_saved_modes_ = false;
    char emergency_[256]{};
    std::size_t emergency_length_ = 0;
    std::atomic<bool> emergency_armed_{false};
};
