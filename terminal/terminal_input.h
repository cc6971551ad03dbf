// Keys from the terminal into the emulated keyboard: the one reader of
// standard input. Its bytes, read without waiting, are decoded by our own
// decoder (curses sets the modes and knows the terminfo entry, but does not
// read the keys) and queued as the machine's keyboard gives them; the
// answers to the start-up probe's questions are kept for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/key_queue.h"
#include "terminal/key_decoder.h"

struct InputResult {
    bool any = false;       // something was read
    bool repaint = false;   // Ctrl-L: the user asks for a full redraw
    bool hung_up = false;   // the terminal has gone (end of file or an error)
};

class TerminalInput {
public:
    // Once the terminal is set up: the terminfo key strings.
    void load();
    // The encoding of the characters typed (that of the terminal's text).
    void set_encoding(TextEncoding encoding) { decoder_.set_encoding(encoding); }
    // While on, answers to a question for the cursor position are kept
    // (take_cursor_report) instead of being keys.
    void expect_cursor_report(bool on) { decoder_.expect_cursor_report(on); }

    // Reads every byte the terminal has ready and queues its keys; bytes of
    // a sequence still arriving wait (see deadline_ns).
    InputResult drain(KeyQueue& queue, bool pc98);
    // The oldest cursor position answer not yet taken; false when none.
    bool take_cursor_report(int& row, int& column);
    // When waiting bytes resolve without more input; 0 when none wait.
    uint64_t deadline_ns() const { return decoder_.deadline_ns(); }
    // Waiting bytes that may be a key being typed: it is there, just not
    // known yet.
    bool key_arriving() const { return decoder_.key_pending(); }

private:
    void queue_keys(InputResult& result, KeyQueue& queue, bool pc98);

    KeyDecoder decoder_;
    std::vector<std::string> terminfo_bytes_;
    std::vector<KeySequence> terminfo_;
    std::vector<DecodedKey> keys_;
    std::vector<DecodedKey> reports_;
};
