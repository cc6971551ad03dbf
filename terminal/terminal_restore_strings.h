// The terminal's own strings that leave the program's screen mode, collected
// ahead of time for a crash handler, which may only write bytes.
#pragma once

#include <cstddef>

// Writes attributes off, the normal cursor, keypad off and the end of the
// alternate screen for the current terminal into out; returns the length.
std::size_t collect_restore_strings(char* out, std::size_t room);
