// The text screen in the user's terminal: ncursesw sets the terminal up
// (modes, alternate screen, keypad mode, sizes); the cells are sent by our
// own update, which writes only what differs, in the fewest bytes, with the
// colours and glyphs of both machines; a notice while the window is smaller
// than 80 x 25.
#pragma once

#include <atomic>
#include <cstdint>
#include <cwchar>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "terminal/attr_colours.h"
#include "terminal/glyph_widths.h"
#include "terminal/key_decoder.h"
#include "terminal/output_codeset.h"
#include "terminal/screen_update.h"
#include "terminal/terminal_codes.h"
#include "terminal/terminal_output.h"
#include "terminal/width_probe.h"
#include "console/text_screen.h"

struct screen;       // curses' SCREEN; curses itself stays in the .cpp files
struct SavedModes;   // the terminal modes found at start

class TerminalDisplay {
public:
    TerminalDisplay();
    ~TerminalDisplay();

    // Takes over the terminal; false when it cannot be set up, and then
    // refusal() says why in one line. Starts the probe of the ambiguous
    // width (unless ZIMBELA_AMBIGUOUS says it), which the first present of
    // anything but plain ASCII awaits.
    bool open(bool pc98);
    const std::string& refusal() const { return refusal_; }
    void refuse(std::string why) { refusal_ = std::move(why); }
    // Gives the terminal back as it was (leaves the alternate screen, shows
    // the cursor, restores the modes).
    void close();

    // Brings the terminal up to date with the text screen. Cheap when
    // nothing changed. Never waits for the terminal: while it has not taken
    // the last frame, the screen waits for the next present.
    void present(const TextScreen& screen);
    // Bytes the terminal has not taken yet, and the descriptor to poll for
    // room (POLLOUT) so that present can go on when it reads again.
    bool output_waiting() const { return output_.waiting(); }
    int output_fd() const { return output_.fd(); }
    // The next present redraws every cell (Ctrl-L, after a resize or a
    // suspension).
    void invalidate() { repaint_ = true; }
    // The window changed size: adopt it; below 80 x 25 show the notice.
    void resized();
    // Ctrl-Z: give the terminal back for the time of the suspension, and
    // take it again afterwards.
    void suspend();
    void resume();

    // The start-up probe (terminal/width_probe.h). Its answers come
    // through the host's reader of the keys: while probe_waiting(), the
    // host takes them as answers and gives them here. A frame that needs
    // the answer waits probe_hold_ms(screen) for it before present().
    bool probe_waiting();
    int probe_hold_ms(const TextScreen& screen);
    void probe_answer(int row, int column);
    // The encoding of the terminal's text, for the keys typed.
    TextEncoding input_encoding() const;
    // How long to wait for the answer of the probe's first question (the
    // terminal's encoding), and whether the terminal shows Japanese text as
    // far as that answer and the codeset tell.
    int encoding_hold_ms();
    bool shows_japanese() const;

    // Async-signal-safe restore for a crash: writes the prepared terminal
    // strings and the saved modes, nothing else.
    void emergency_restore();

private:
    const CellStyle& style_for(uint16_t attr);
    void show_notice();
    bool too_small() const;
    void leave_strings();
    void write_out(const std::string& bytes);
    void choose_codeset();
    void use_utf8();
    enum class ProbeQuestion { None, Encoding, Ambiguous };
    void ask(ProbeQuestion question);
    int glyph_width(char32_t glyph) const { return widths_.width(glyph); }

    screen* screen_ = nullptr;
    bool open_ = false;
    bool pc98_ = false;
    ColourDepth depth_ = ColourDepth::Mono;
    std::string refusal_;
    OutputCodeset codeset_;
    GlyphWidths widths_;
    GlyphWidth width_of_ = [this](char32_t glyph) { return glyph_width(glyph); };
    bool locale_widths_ = true;
    ProbeQuestion probe_question_ = ProbeQuestion::None;
    int64_t probe_start_ms_ = 0;     // the first question
    int64_t question_start_ms_ = 0;  // the one asked now
    bool repaint_ = true;
    bool notice_shown_ = false;
    uint32_t presented_generation_ = 0;
    TerminfoCodes codes_;
    ScreenUpdate update_;
    TerminalScreen want_{};
    std::unordered_map<uint16_t, CellStyle> styles_;
    std::unique_ptr<SavedModes> saved_modes_;
    bool have_saved_modes_ = false;
    char emergency_[256]{};
    std::size_t emergency_length_ = 0;
    std::atomic<bool> emergency_armed_{false};
    TerminalOutput output_;
};
