#include "terminal/terminal_display.h"

#include <curses.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "terminal/row_glyphs.h"
#include "terminal/terminal_restore_strings.h"

namespace {

// The notice shown while the window is too small; cut to the window's width.
constexpr const char* SMALL_WINDOW_NOTICE = "ZIMBELA needs a window of at least 80 x 25: please enlarge it.";

}  // namespace

struct SavedModes {
    termios modes{};
};

TerminalDisplay::TerminalDisplay() : saved_modes_(std::make_unique<SavedModes>()) {}
TerminalDisplay::~TerminalDisplay() = default;

bool TerminalDisplay::open(bool pc98) {
    pc98_ = pc98;
    const char* codeset = nl_langinfo(CODESET);
    utf8_ = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    have_saved_modes_ = tcgetattr(STDIN_FILENO, &saved_modes_->modes) == 0;

    screen_ = newterm(nullptr, stdout, stdin);
    if (!screen_) return false;
    open_ = true;
    cbreak();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    // Keypad mode only for the terminal's modes (application keys, their
    // terminfo strings): the keys themselves are read and decoded by
    // TerminalInput, so curses must never look at standard input.
    keypad(stdscr, TRUE);
    typeahead(-1);
    // Ctrl-S and Ctrl-Q are keys, not flow control: output must never stop
    // while the program holds the terminal.
    termios modes{};
    if (tcgetattr(STDIN_FILENO, &modes) == 0) {
        modes.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF));
        tcsetattr(STDIN_FILENO, TCSANOW, &modes);
        def_prog_mode();
    }
    depth_ = ColourDepth::Mono;
    if (has_colors() && start_color() == OK) {
        if (COLORS >= 0x1000000)
            depth_ = ColourDepth::Direct;
        else if (COLORS >= 256)
            depth_ = ColourDepth::Fixed256;
        else if (COLORS >= 16)
            depth_ = ColourDepth::Ansi16;
        else if (COLORS >= 8)
            depth_ = ColourDepth::Ansi8;
    }
    // Curses enters the alternate screen and keypad mode on its first
    // refresh; from then on the cells are ours and curses' own window stays
    // untouched.
    refresh();
    codes_.load();
    write_out(codes_.margins_off());
    styles_.clear();
    emergency_length_ = collect_restore_strings(emergency_, sizeof emergency_);
    emergency_armed_ = true;
    repaint_ = true;
    resized();
    return true;
}

void TerminalDisplay::write_out(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR && errno != EAGAIN)
            return;  // the terminal is gone
    }
}

// What our own output changed that curses does not know of: the style, the
// cursor, the margins.
void TerminalDisplay::leave_strings() {
    write_out(codes_.style(ScreenUpdate::UNKNOWN_STYLE, DEFAULT_CELL_STYLE) + codes_.cursor_shown(true) +
              codes_.margins_on());
}

void TerminalDisplay::close() {
    if (!open_) return;
    emergency_armed_ = false;
    leave_strings();
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
    open_ = false;
}

void TerminalDisplay::emergency_restore() {
    if (!emergency_armed_.exchange(false)) return;
    ssize_t ignored = write(STDOUT_FILENO, emergency_, emergency_length_);
    (void)ignored;
    if (have_saved_modes_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes_->modes);
}

bool TerminalDisplay::too_small() const { return LINES < SCREEN_ROWS || COLS < SCREEN_COLUMNS; }

void TerminalDisplay::resized() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        resize_term(size.ws_row, size.ws_col);
    // Curses' own window is never shown: keep its next key read from
    // drawing it over ours.
    untouchwin(stdscr);
    repaint_ = true;
    notice_shown_ = false;
    if (too_small()) show_notice();
}

void TerminalDisplay::show_notice() {
    std::string out = codes_.style(ScreenUpdate::UNKNOWN_STYLE, DEFAULT_CELL_STYLE) + codes_.clear() +
                      codes_.cursor_shown(false);
    out.append(SMALL_WINDOW_NOTICE, std::min<std::size_t>(std::strlen(SMALL_WINDOW_NOTICE), COLS > 0 ? COLS : 0));
    write_out(out);
    update_.forget();
    notice_shown_ = true;
}

void TerminalDisplay::suspend() {
    if (!open_) return;
    leave_strings();
    endwin();
}

void TerminalDisplay::resume() {
    if (!open_) return;
    // The first refresh after endwin takes the terminal back.
    refresh();
    write_out(codes_.margins_off());
    repaint_ = true;
    update_.forget();
}

const CellStyle& TerminalDisplay::style_for(uint16_t attr) {
    auto found = styles_.find(attr);
    if (found != styles_.end()) return found->second;
    return styles_.emplace(attr, cell_style(attr, pc98_, depth_)).first->second;
}

int TerminalDisplay::glyph_width(char32_t glyph) { return wcwidth(static_cast<wchar_t>(glyph)); }

int TerminalDisplay::ascii_width(char32_t glyph) { return glyph < 0x80 ? 1 : -1; }

void TerminalDisplay::present(const TextScreen& screen) {
    if (!open_) return;
    if (!repaint_ && screen.generation == presented_generation_) return;
    presented_generation_ = screen.generation;
    if (too_small()) {
        if (!notice_shown_) show_notice();
        return;
    }
    if (repaint_) {
        update_.forget();
        repaint_ = false;
        notice_shown_ = false;
    }
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        ShownCell shown[SCREEN_COLUMNS];
        row_glyphs(screen.cells[r], pc98_, utf8_ ? glyph_width : ascii_width, shown);
        for (int c = 0; c < SCREEN_COLUMNS; ++c) {
            // The covered half takes its glyph's style.
            const CellStyle& style = style_for(shown[c].width == 0 && c > 0 ? shown[c - 1].attr : shown[c].attr);
            want_.cells[r][c] = {shown[c].width == 0 ? U' ' : shown[c].glyph, shown[c].width, style};
        }
    }
    want_.cursor_visible = screen.cursor_visible;
    want_.cursor_row = screen.row - 1;
    want_.cursor_column = (screen.column > SCREEN_COLUMNS ? SCREEN_COLUMNS : screen.column) - 1;
    write_out(update_.update(want_, codes_));
}
