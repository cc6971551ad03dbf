/*
 * Checks that the terminal can be drawn on and builds, from its terminfo entry, the byte strings
 * that ScreenUpdate asks for. A terminal must be set up through terminfo before load(), which
 * copies the capabilities; the check frees the entry it opened, so it does not serve as that
 * setup. Strings with parameters are kept raw and filled in at each call, while most fixed ones
 * are expanded once. A capability the entry lacks becomes an empty string.
 */
#include "terminal/terminal_codes.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "base/printable.h"

namespace {

std::string capability(const char* name) {
    char* cap = tigetstr(const_cast<char*>(name));
    // tigetstr gives null for an absent capability and -1 for a name that is no string capability;
    // callers need to test only for empty.
    if (!cap || cap == reinterpret_cast<char*>(-1)) return {};
    return cap;
}

// tputs expands padding; it writes through a function, so collect here.
std::string* collecting = nullptr;
int collect(int byte) {
    collecting->push_back(static_cast<char>(byte));
    return byte;
}

// The shared pointer is set only while tputs runs, so two threads must not expand at once.
std::string expand(const char* text) {
    std::string out;
    if (!text) return out;
    collecting = &out;
    tputs(text, 1, collect);
    collecting = nullptr;
    return out;
}

// tiparm's result lies in a buffer that its next call reuses; expand copies it out at once.
std::string with(const std::string& cap, int a) {
    if (cap.empty()) return {};
    return expand(tiparm(cap.c_str(), a));
}

std::string with(const std::string& cap, int a, int b) {
    if (cap.empty()) return {};
    return expand(tiparm(cap.c_str(), a, b));
}

// One number per style, for the cache of transitions.
uint64_t key(const CellStyle& s) {
    uint64_t effects = (s.bold ? 1u : 0u) | (s.reverse ? 2u : 0u) | (s.underline ? 4u : 0u) | (s.blink ? 8u : 0u);
    // Adding 1 turns the default colour -1 into 0. Effects fill bits 0 to 3, the background starts
    // at bit 4 and the foreground at bit 29: bold with fg 7 and bg -1 is 8 << 29 | 1.
    return static_cast<uint64_t>(s.fg + 1) << 29 | static_cast<uint64_t>(s.bg + 1) << 4 | effects;
}

// TERM is outside input: shown escaped, and no longer than this.
constexpr std::size_t MOST_TERM_SHOWN = 40;

}  // namespace

bool keypad_left_numeric(const char* term, const char* tmux) {
    if (tmux != nullptr && *tmux != '\0') return false;
    std::string_view name = term != nullptr ? term : "";
    return !name.starts_with("tmux") && !name.starts_with("screen");
}

std::string terminal_refusal() {
    const char* variable = std::getenv("TERM");
    if (!variable || !*variable) return "TERM is not set";
    const std::string term = printable(std::string_view(variable).substr(0, MOST_TERM_SHOWN));
    int error = 0;
    // With &error given, a failure returns here; with a null pointer setupterm would print a
    // message and exit the program.
    if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) {
        if (error == -1) return "no terminfo database to describe TERM=" + term;
        return "no terminfo entry for TERM=" + term;
    }
    std::string why;
    if (tigetflag("hc") == 1)
        why = "TERM=" + term + " is a hardcopy terminal";
    else if (tigetflag("gn") == 1 || capability("cup").empty())
        why = "the terminal TERM=" + term + " cannot move the cursor";
    // Freed whether or not the terminal is refused; an empty result means it is accepted.
    del_curterm(cur_term);
    return why;
}

void TerminfoCodes::load() {
    cup_ = capability("cup");
    hpa_ = capability("hpa");
    cuf_ = capability("cuf");
    cuf1_ = expand(capability("cuf1").c_str());
    setaf_ = capability("setaf");
    setab_ = capability("setab");
    op_ = expand(capability("op").c_str());
    sgr0_ = expand(capability("sgr0").c_str());
    bold_ = expand(capability("bold").c_str());
    rev_ = expand(capability("rev").c_str());
    smul_ = expand(capability("smul").c_str());
    blink_ = expand(capability("blink").c_str());
    clear_ = expand(capability("clear").c_str());
    cursor_normal_ = expand(capability("cnorm").c_str());
    cursor_hidden_ = expand(capability("civis").c_str());
    position_request_ = capability("u7");
    if (position_request_.empty()) position_request_ = "\x1b[6n";
    invisible_ = expand(capability("invis").c_str());
    // Such a terminal wraps as soon as its last column is written, so a glyph in the bottom-right
    // cell could scroll the screen.
    if (tigetflag("am") == 1 && tigetflag("xenl") != 1) {
        margins_off_ = expand(capability("rmam").c_str());
        margins_on_ = expand(capability("smam").c_str());
    }
    paste_on_ = expand(capability("BE").c_str());
    paste_off_ = expand(capability("BD").c_str());
    bool application_keypad = capability("smkx").find("\x1b=") != std::string::npos;
    // ESC = in smkx switches the keypad to application mode; ESC > is its opposite, needed only
    // where smkx does that.
    keypad_numeric_ = application_keypad && keypad_left_numeric(std::getenv("TERM"), std::getenv("TMUX")) ? "\x1b>" : "";
    // The cached transitions were built from the strings just replaced.
    styles_.clear();
}

void TerminfoCodes::glyph(std::string& out, char32_t ch) const {
    if (!codeset_) {
        append_utf8(out, ch);
        return;
    }
    // The glyphs come to the codeset's measure already; this is the last
    // guard.
    if (!codeset_->append(out, ch)) out += '?';
}

std::string TerminfoCodes::move(int row, int column) const { return with(cup_, row, column); }

std::string TerminfoCodes::column(int column) const { return with(hpa_, column); }

std::string TerminfoCodes::forward(int count) const {
    // Without cuf1 a single step falls back to cuf, and without that to "", which ScreenUpdate
    // passes over.
    if (count == 1 && !cuf1_.empty()) return cuf1_;
    return with(cuf_, count);
}

std::string TerminfoCodes::style(const CellStyle& from, const CellStyle& to) const {
    if (from == to) return {};
    auto k = std::make_pair(key(from), key(to));
    auto found = styles_.find(k);
    if (found != styles_.end()) return found->second;
    std::string out;
    // Effects can only be switched off all at once, with the colours.
    bool reset = (from.bold && !to.bold) || (from.reverse && !to.reverse) || (from.underline && !to.underline) ||
                 (from.blink && !to.blink);
    CellStyle pen = from;
    // sgr0 drops the colours too, so the pen returns to the default and whatever is still wanted
    // is sent again. From bold fg 7 to plain fg 2 gives sgr0, then setaf 2.
    if (reset) {
        out += sgr0_;
        pen = DEFAULT_CELL_STYLE;
    }
    if (to.bold && !pen.bold) out += bold_;
    if (to.reverse && !pen.reverse) out += rev_;
    if (to.underline && !pen.underline) out += smul_;
    if (to.blink && !pen.blink) out += blink_;
    // Back to the terminal's own colours: both at once.
    if ((to.fg == -1 && pen.fg != -1) || (to.bg == -1 && pen.bg != -1)) {
        // op resets both colours even if one was to stay: from fg 7, bg 4 to fg -1, bg 4 gives op,
        // then setab 4.
        out += op_;
        pen.fg = pen.bg = -1;
    }
    if (to.fg != pen.fg) out += with(setaf_, to.fg);
    if (to.bg != pen.bg) out += with(setab_, to.bg);
    return styles_.emplace(k, out).first->second;
}
