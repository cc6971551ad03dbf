// The escape strings of the user's terminal, from its terminfo entry.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "terminal/screen_update.h"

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

    // Auto margins off for the session when writing the last cell would
    // otherwise scroll the screen (on, again, when leaving).
    const std::string& margins_off() const { return margins_off_; }
    const std::string& margins_on() const { return margins_on_; }

private:
    std::string cup_, hpa_, cuf_, cuf1_, setaf_, setab_, op_, sgr0_, bold_, rev_, smul_, blink_;
    std::string clear_, cursor_normal_, cursor_hidden_, margins_off_, margins_on_;
    mutable std::map<std::pair<uint64_t, uint64_t>, std::string> styles_;
};
