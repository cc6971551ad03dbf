// Keys from the terminal into the emulated keyboard: the bytes of standard
// input, read without waiting, decoded by our own decoder (curses sets the
// modes and knows the terminfo entry, but does not read the keys) and queued
// as the machine's keyboard gives them.
#pragma once

#include <cstdint>
#include <span>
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
    // Once the terminal is set up: the terminfo key strings and the locale's
    // encoding.
    void load();

    // Reads every byte the terminal has ready and queues its keys; bytes of
    // a sequence still arriving wait (see deadline_ns).
    InputResult drain(KeyQueue& queue, bool pc98);
    // Bytes read by someone else (a start-up probe) that are the user's.
    InputResult feed(std::span<const uint8_t> bytes, uint64_t now_ns, KeyQueue& queue, bool pc98);
    // When waiting bytes become keys without more input; 0 when none wait.
    // Waiting bytes are a key being typed: it is there, just not known yet.
    uint64_t deadline_ns() const { return decoder_.deadline_ns(); }
    bool key_arriving() const { return decoder_.deadline_ns() != 0; }

private:
    void queue_keys(InputResult& result, KeyQueue& queue, bool pc98);

    KeyDecoder decoder_;
    std::vector<std::string> terminfo_bytes_;
    std::vector<KeySequence> terminfo_;
    std::vector<DecodedKey> keys_;
};
