#include "terminal/terminal_display.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "files/write_all.h"
#include "terminal/row_glyphs.h"
#include "terminal/small_window_notice.h"
#include "terminal/terminal_restore_strings.h"

namespace {

// Locales whose character type is UTF-8, for a C or POSIX locale: curses and
// wcwidth then know the glyphs the program writes.
constexpr const char* UTF8_LOCALES[] = {"C.UTF-8", "C.utf8", "UTF-8", "en_US.UTF-8"};

int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Giving the terminal back waits this long at most for it to take what
// waits.
constexpr int LEAVE_WAIT_MS = 500;

// Why the process cannot open one more file now (no descriptor or no memory
// left), or "" when it can: a terminal description that could not be read
// for that reason is no missing description.
std::string resources_short() {
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return "";
    }
    return errno == EMFILE || errno == ENFILE || errno == ENOMEM ? std::strerror(errno) : "";
}

// Starts curses' colours; how many the terminal has.
ColourDepth start_colours() {
    if (!has_colors() || start_color() != OK) return ColourDepth::Mono;
    if (COLORS >= 0x1000000) return ColourDepth::Direct;
    if (COLORS >= 256) return ColourDepth::Fixed256;
    if (COLORS >= 16) return ColourDepth::Ansi16;
    if (COLORS >= 8) return ColourDepth::Ansi8;
    return ColourDepth::Mono;
}

// Whether the screen shows anything whose width the probe decides.
bool width_matters(const TextScreen& screen) {
    for (const auto& row : screen.cells)
        for (const Cell& cell : row)
            if (cell.kind != CELL_SINGLE || cell.byte < 0x20 || cell.byte >= 0x7F) return true;
    return false;
}

}  // namespace

struct SavedModes {
    termios modes{};
};

TerminalDisplay::TerminalDisplay() : saved_modes_(std::make_unique<SavedModes>()) {}
TerminalDisplay::~TerminalDisplay() = default;

// A UTF-8 character type, for a locale that is not: curses and wcwidth then
// know the glyphs the program writes (the built-in widths where no such
// locale exists).
bool utf8_character_type() {
    if (MB_CUR_MAX > 1 && writes_utf8(nl_langinfo(CODESET))) return true;
    for (const char* name : UTF8_LOCALES)
        if (std::setlocale(LC_CTYPE, name)) return true;
    return false;
}

void TerminalDisplay::choose_codeset() {
    const char* found = nl_langinfo(CODESET);
    const std::string codeset = found ? found : "";
    locale_widths_ = true;
    if (writes_utf8(codeset)) {
        // C, POSIX, or a locale that is not there: UTF-8 all the same.
        locale_widths_ = utf8_character_type();
        codeset_.choose("UTF-8");
    } else if (!codeset_.choose(codeset)) {
        codeset_.choose("UTF-8");  // iconv cannot write it: the likeliest terminal
    }
    widths_.set_up(codeset_.utf8() ? nullptr : &codeset_, locale_widths_);
    codes_.set_codeset(&codeset_);
}

// The terminal answered that it takes UTF-8, whatever the locale says.
void TerminalDisplay::use_utf8() {
    if (codeset_.utf8()) return;
    locale_widths_ = utf8_character_type();
    codeset_.choose("UTF-8");
    widths_.set_up(nullptr, locale_widths_);
    styles_.clear();
    repaint_ = true;
}

TextEncoding TerminalDisplay::input_encoding() const {
    return codeset_.utf8() || codeset_.ascii() ? TextEncoding::Utf8 : TextEncoding::Locale;
}

int TerminalDisplay::encoding_hold_ms() {
    if (!probe_waiting() || probe_question_ != ProbeQuestion::Encoding) return 0;
    int64_t left = PROBE_WAIT_MS - (now_ms() - question_start_ms_);
    return left > 0 ? static_cast<int>(left) : 0;
}

bool TerminalDisplay::shows_japanese() const { return !codeset_.ascii() && codeset_.has(U'\u97F3'); }  // 音

bool TerminalDisplay::open(bool pc98) {
    pc98_ = pc98;
    refusal_ = terminal_refusal();
    if (!refusal_.empty()) {
        if (std::string short_of = resources_short(); !short_of.empty())
            refusal_ = "cannot read the terminal's description: " + short_of;
        return false;
    }
    choose_codeset();
    have_saved_modes_ = tcgetattr(STDIN_FILENO, &saved_modes_->modes) == 0;

    screen_ = newterm(nullptr, stdout, stdin);
    if (!screen_) {
        std::string short_of = resources_short();
        refusal_ = short_of.empty() ? "cannot set up this terminal" : "cannot set up the terminal: " + short_of;
        return false;
    }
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
    depth_ = start_colours();
    // Curses enters the alternate screen and keypad mode on its first
    // refresh; from then on the cells are ours and curses' own window stays
    // untouched.
    refresh();
    output_.open();
    codes_.load();
    write_out(codes_.session_modes_on());
    styles_.clear();
    emergency_length_ = collect_restore_strings(emergency_, sizeof emergency_);
    emergency_armed_ = true;
    repaint_ = true;
    widths_.set_ambiguous(ambiguous_override(std::getenv(AMBIGUOUS_VARIABLE)));
    probe_start_ms_ = now_ms();
    ask(ProbeQuestion::Encoding);
    resized();
    return true;
}

void TerminalDisplay::ask(ProbeQuestion question) {
    std::string glyph;
    if (question == ProbeQuestion::Encoding) {
        glyph = PROBE_ENCODING_BYTES;
    } else if (question == ProbeQuestion::Ambiguous) {
        if (widths_.ambiguous() != AmbiguousWidth::Unknown || !codeset_.append(glyph, PROBE_GLYPH))
            question = ProbeQuestion::None;  // decided, or nothing ambiguous is written
    }
    probe_question_ = question;
    if (question == ProbeQuestion::None) return;
    // Hidden where the terminal can hide text; the next frame is drawn whole
    // and clears it.
    write_out(codes_.move(0, 0) + codes_.hidden_text() + glyph + codes_.plain_text() + codes_.position_request());
    question_start_ms_ = now_ms();
    repaint_ = true;
    update_.forget();
}

bool TerminalDisplay::probe_waiting() {
    if (probe_question_ != ProbeQuestion::None && now_ms() - probe_start_ms_ >= PROBE_LATE_MS)
        probe_question_ = ProbeQuestion::None;  // no answer is coming
    return probe_question_ != ProbeQuestion::None;
}

int TerminalDisplay::probe_hold_ms(const TextScreen& screen) {
    // A frame of plain ASCII (the cleared screen at start) draws the same in
    // every kind of terminal and need not wait.
    if (!probe_waiting() || !width_matters(screen)) return 0;
    int64_t left = PROBE_WAIT_MS - (now_ms() - question_start_ms_);
    return left > 0 ? static_cast<int>(left) : 0;
}

void TerminalDisplay::probe_answer(int row, int column) {
    (void)row;
    if (!probe_waiting()) return;
    if (probe_question_ == ProbeQuestion::Encoding) {
        switch (encoding_from_column(column)) {
            case TerminalEncoding::Utf8: use_utf8(); break;
            case TerminalEncoding::EightBit:
                // An 8-bit terminal: the locale's own codeset where it has
                // one, else nothing but ASCII (never UTF-8, whose bytes
                // 0x80-0x9F are its control codes).
                if (codeset_.utf8()) {
                    codeset_.choose_ascii();
                    widths_.set_up(&codeset_, locale_widths_);
                    styles_.clear();
                    repaint_ = true;
                }
                break;
            case TerminalEncoding::Unknown: break;
        }
        ask(ProbeQuestion::Ambiguous);
        return;
    }
    probe_question_ = ProbeQuestion::None;
    AmbiguousWidth found = ambiguous_from_column(column);
    if (found != AmbiguousWidth::Unknown && found != widths_.ambiguous()) {
        widths_.set_ambiguous(found);
        repaint_ = true;
    }
}

void TerminalDisplay::write_out(const std::string& bytes) { output_.send(bytes); }

// What our own output changed that curses does not know of: the style, the
// cursor, the margins; after what the terminal has not taken yet, for a
// short while (a terminal that reads nothing does not hold the program).
void TerminalDisplay::leave_strings() {
    output_.drain(LEAVE_WAIT_MS);
    write_out(codes_.style(ScreenUpdate::UNKNOWN_STYLE, DEFAULT_CELL_STYLE) + codes_.cursor_shown(true) +
              codes_.session_modes_off());
    output_.drain(LEAVE_WAIT_MS);
}

void TerminalDisplay::close() {
    if (!open_) return;
    emergency_armed_ = false;
    leave_strings();
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
    output_.close();
    open_ = false;
}

void TerminalDisplay::emergency_restore() {
    if (!emergency_armed_.exchange(false)) return;
    write_all(STDOUT_FILENO, emergency_, emergency_length_);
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
    notice_shown_ = false;  // the next present shows it if the window is small
}

void TerminalDisplay::show_notice() {
    std::string out = codes_.style(ScreenUpdate::UNKNOWN_STYLE, DEFAULT_CELL_STYLE) + codes_.clear() +
                      codes_.cursor_shown(false);
    std::vector<std::u32string> lines = small_window_notice(COLS, LINES, width_of_);
    for (std::size_t row = 0; row < lines.size(); ++row) {
        out += codes_.move(static_cast<int>(row), 0);
        for (char32_t glyph : lines[row]) codes_.glyph(out, glyph);
    }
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
    write_out(codes_.session_modes_on());
    repaint_ = true;
    update_.forget();
}

const CellStyle& TerminalDisplay::style_for(uint16_t attr) {
    auto found = styles_.find(attr);
    if (found != styles_.end()) return found->second;
    return styles_.emplace(attr, cell_style(attr, pc98_, depth_)).first->second;
}

void TerminalDisplay::present(const TextScreen& screen) {
    if (!open_) return;
    // The terminal has not taken the last frame: this one is not drawn, and
    // a present once it has draws the screen as it is then.
    if (!output_.flush()) return;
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
        row_glyphs(screen.cells[r], pc98_, width_of_, shown);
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
