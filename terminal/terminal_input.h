// Keys from the terminal into the emulated keyboard.
#pragma once

#include "console/key_queue.h"

class TerminalDisplay;

struct InputResult {
    bool any = false;          // something was read
    bool repaint = false;      // Ctrl-L: the user asks for a full redraw
};

// Reads every key the terminal has ready, without waiting, and queues it as
// the machine's keyboard gives it. Alt+key (Escape and a key arriving
// together) is dropped rather than taken for Escape.
InputResult drain_terminal_keys(TerminalDisplay& display, KeyQueue& queue, bool pc98);
