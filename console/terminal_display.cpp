/*
 * Shows the emulated text screen in the terminal through curses and gives the terminal back on
 * close, suspension or a crash. present() compares the screen with shown_, the copy of what was
 * last drawn, and passes changed rows through draw_row, style_for and put_glyph to curses.
 * Resizing and resuming set full_repaint_, which makes the next present() ignore that copy. open()
 * must succeed first; until then present(), suspend(), resume() and close() do nothing.
 */
#include "console/terminal_display.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <cstring>

#include "console/row_glyphs.h"
#include "console/terminal_restore_strings.h"

namespace {

// The notice shown while the window is too small; cut to the window's width.
constexpr const char* SMALL_WINDOW_NOTICE = "ZIMBELA needs a window of at least 80 x 25: please enlarge it.";

}  // namespace

bool TerminalDisplay::open(bool pc98) {
    pc98_ = pc98;
    const char* codeset = nl_langinfo(CODESET);
    utf8_ = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    // Taken before newterm, which may change the modes, so that emergency_restore can put back the
    // user's own.
    have_saved_modes_ = tcgetattr(STDIN_FILENO, &saved_modes_) == 0;

    // Unlike initscr, newterm returns null on failure instead of ending the process, so the caller
    // gets a false.
    screen_ = newterm(nullptr, stdout, stdin);
    if (!screen_) return false;
    open_ = true;
    cbreak();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    // Curses waits this many milliseconds after an ESC byte to tell a lone Esc key from the start
    // of a key sequence.
    set_escdelay(25);
    // Ctrl-S and Ctrl-Q are keys, not flow control: output must never stop
    // while the program holds the terminal.
    termios modes{};
    if (tcgetattr(STDIN_FILENO, &modes) == 0) {
        modes.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF));
        tcsetattr(STDIN_FILENO, TCSANOW, &modes);
        // Makes the modes just set the ones curses returns to after endwin; otherwise flow control
        // would come back with resume().
        def_prog_mode();
    }

    depth_ = ColourDepth::Mono;
    if (has_colors() && start_color() == OK) {
        // Lets alloc_pair accept -1 as the terminal's own foreground or background.
        use_default_colors();
        if (COLORS >= 0x1000000)
            depth_ = ColourDepth::Direct;
        else if (COLORS >= 256)
            depth_ = ColourDepth::Fixed256;
        else if (COLORS >= 16)
            depth_ = ColourDepth::Ansi16;
        else if (COLORS >= 8)
            depth_ = ColourDepth::Ansi8;
    }
    // Cached styles hold colour pairs and a depth that belong to an earlier curses screen.
    styles_.clear();
    prepare_emergency_strings();
    full_repaint_ = true;
    cursor_state_ = -1;
    resized();
    return true;
}

void TerminalDisplay::close() {
    if (!open_) return;
    // Disarmed before endwin, so that a later emergency_restore does not write the restore strings
    // a second time.
    emergency_armed_ = false;
    curs_set(1);
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
    open_ = false;
}

void TerminalDisplay::prepare_emergency_strings() {
    emergency_length_ = collect_restore_strings(emergency_, sizeof emergency_);
    emergency_armed_ = true;
}

void TerminalDisplay::emergency_restore() {
    // The exchange lets one caller through; a second crash signal, or one after close(), finds
    // false and leaves.
    if (!emergency_armed_.exchange(false)) return;
    ssize_t ignored = write(STDOUT_FILENO, emergency_, emergency_length_);
    (void)ignored;
    if (have_saved_modes_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes_);
}

int TerminalDisplay::read_key(wint_t& ch) { return wget_wch(stdscr, &ch); }

bool TerminalDisplay::too_small() const { return LINES < SCREEN_ROWS || COLS < SCREEN_COLUMNS; }

void TerminalDisplay::resized() {
    winsize size{};
    // A size of 0 counts as unknown, and curses then keeps the size it has.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        resize_term(size.ws_row, size.ws_col);
    full_repaint_ = true;
    if (too_small()) show_notice();
}

void TerminalDisplay::show_notice() {
    werase(stdscr);
    wattrset(stdscr, A_NORMAL);
    mvwaddnstr(stdscr, 0, 0, SMALL_WINDOW_NOTICE, COLS);
    curs_set(0);
    // Recorded as hidden, so the present() after the window grows knows it has to show the cursor
    // again.
    cursor_state_ = 0;
    leaveok(stdscr, TRUE);
    wnoutrefresh(stdscr);
    doupdate();
    notice_shown_ = true;
}

void TerminalDisplay::suspend() {
    if (!open_) return;
    curs_set(1);
    // The cursor was shown behind the cache's back; -1 matches neither 0 nor 1, so the next full
    // present() sets it anew.
    cursor_state_ = -1;
    endwin();
}

void TerminalDisplay::resume() {
    if (!open_) return;
    // The first refresh after endwin takes the terminal back and redraws it.
    wrefresh(stdscr);
    full_repaint_ = true;
}

// Translates each attribute word once and keeps the result, so a colour pair is requested only the
// first time the word is seen.
const TerminalDisplay::Style& TerminalDisplay::style_for(uint16_t attr) {
    auto found = styles_.find(attr);
    if (found != styles_.end()) return found->second;
    CellStyle s = cell_style(attr, pc98_, depth_);
    Style style{A_NORMAL, 0};
    if (s.bold) style.attrs |= A_BOLD;
    if (s.reverse) style.attrs |= A_REVERSE;
    if (s.underline) style.attrs |= A_UNDERLINE;
    if (s.blink) style.attrs |= A_BLINK;
    if (depth_ != ColourDepth::Mono && (s.fg != -1 || s.bg != -1)) {
        int pair = alloc_pair(s.fg, s.bg);
        // When no pair can be allocated, pair 0 draws the cell in the default colours.
        style.pair = pair > 0 ? pair : 0;
    }
    return styles_.emplace(attr, style).first->second;
}

void TerminalDisplay::put_glyph(int row, int column, char32_t glyph, const Style& style) {
    wchar_t text[2] = {static_cast<wchar_t>(glyph), 0};
    cchar_t cell;
    int pair = style.pair;
    // The short argument cannot hold a pair of 0x8000 or more, so the full number also goes
    // through the int pointer.
    setcchar(&cell, text, style.attrs, static_cast<short>(pair < 0x8000 ? pair : 0), &pair);
    // The bottom-right cell reports an error (the cursor cannot move past
    // it) but is written all the same.
    mvwadd_wch(stdscr, row, column, &cell);
}

int TerminalDisplay::glyph_width(char32_t glyph) { return wcwidth(static_cast<wchar_t>(glyph)); }

int TerminalDisplay::ascii_width(char32_t glyph) { return glyph < 0x80 ? 1 : -1; }

void TerminalDisplay::draw_row(int row, const Cell (&cells)[SCREEN_COLUMNS]) {
    ShownCell shown[SCREEN_COLUMNS];
    row_glyphs(cells, pc98_, utf8_ ? glyph_width : ascii_width, shown);
    for (int c = 0; c < SCREEN_COLUMNS; ++c)
        if (shown[c].width != 0) put_glyph(row, c, shown[c].glyph, style_for(shown[c].attr));
}

void TerminalDisplay::present(const TextScreen& screen) {
    if (!open_) return;
    // An unchanged generation means no cell or cursor work is needed, unless a full repaint is
    // pending.
    if (!full_repaint_ && screen.generation == presented_generation_) return;
    if (too_small()) {
        if (!notice_shown_) show_notice();
        presented_generation_ = screen.generation;
        return;
    }
    bool full = full_repaint_;
    if (full) {
        werase(stdscr);
        // Makes the next doupdate clear the terminal and send everything, even cells curses
        // believes are already right.
        clearok(curscr, TRUE);
        notice_shown_ = false;
        full_repaint_ = false;
    }
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        // Cells are compared as raw bytes, so a change of attribute or kind alone also redraws the
        // row.
        if (!full && std::memcmp(shown_[r], screen.cells[r], sizeof shown_[r]) == 0) continue;
        draw_row(r, screen.cells[r]);
        std::memcpy(shown_[r], screen.cells[r], sizeof shown_[r]);
    }
    int cursor = screen.cursor_visible ? 1 : 0;
    if (cursor != cursor_state_) {
        curs_set(cursor);
        cursor_state_ = cursor;
    }
    leaveok(stdscr, cursor ? FALSE : TRUE);
    if (cursor) {
        int column = screen.column > SCREEN_COLUMNS ? SCREEN_COLUMNS : screen.column;
        // Curses counts from 0, the text screen from 1.
        wmove(stdscr, screen.row - 1, column - 1);
    }
    wnoutrefresh(stdscr);
    doupdate();
    presented_generation_ = screen.generation;
}
