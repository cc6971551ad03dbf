// The escape strings of the user's terminal, from its terminfo entry.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "terminal/output_codeset.h"
#include "terminal/screen_update.h"

// Why the terminal named by TERM cannot show the screen (no TERM, no
// terminfo entry, no cursor addressing), as one line; "" when it can. Reads
// the terminfo entry only: the terminal itself is not touched.
std::string terminal_refusal();

// Whether the keypad goes back to numeric mode after keypad mode (smkx),
// from TERM and tmux's TMUX. Keypad mode puts the cursor keys in application
// mode and, where smkx has ESC =, the keypad too; there urxvt and mlterm send
// the digit codes with NumLock off. Numeric (ESC >), NumLock decides; rmkx at
// the end resets both. Not in a pane of tmux (TMUX set, or TERM tmux* or
// screen*, as over ssh from one): tmux keeps its own terminal's keypad in
// application mode and, to a numeric pane, turns urxvt's NumLock-off codes
// into digits; to an application pane it passes them on, and the key
// decoder reads them as the cursor keys they are. GNU screen (screen*) does
// right either way.
bool keypad_left_numeric(const char* term, const char* tmux);

class TerminfoCodes : public TerminalCodes {
public:
    // Reads the entry of the terminal that curses has set up.
    void load();

    std::string move(int row, int column) const override;
    std::string column(int column) const override;
    std::string forward(int count) const override;
    std::string style(const CellStyle& from, const CellStyle& to) const override;
    std::string clear() const override { return clear_; }
    std::string cursor_shown(bool shown) const override { return shown ? cursor_normal_ : cursor_hidden_; }
    void glyph(std::string& out, char32_t ch) const override;

    // Glyphs in this codeset (UTF-8 until set); kept by the caller.
    void set_codeset(const OutputCodeset* codeset) { codeset_ = codeset; }
    // The question for the cursor position (CSI 6n).
    std::string position_request() const { return position_request_; }
    // Text written between these two is not shown (where the terminal can).
    std::string hidden_text() const { return invisible_; }
    std::string plain_text() const { return sgr0_; }

    // The modes of the session, set when the terminal is taken and reset when
    // it is given back: auto margins off where writing the last cell would
    // otherwise scroll the screen, and bracketed paste where the terminal
    // has it (its terminfo BE and BD), so that a paste is typed text; and
    // the keypad numeric, where keypad mode made it application and
    // keypad_left_numeric says so (written after curses' smkx).
    std::string session_modes_on() const { return margins_off_ + paste_on_ + keypad_numeric_; }
    std::string session_modes_off() const { return margins_on_ + paste_off_; }

private:
    std::string cup_, hpa_, cuf_, cuf1_, setaf_, setab_, op_, sgr0_, bold_, rev_, smul_, blink_;
    std::string clear_, cursor_normal_, cursor_hidden_, margins_off_, margins_on_, paste_on_, paste_off_, position_request_, invisible_;
    std::string keypad_numeric_;
    const OutputCodeset* codeset_ = nullptr;
    mutable std::map<std::pair<uint64_t, uint64_t>, std::string> styles_;
};
