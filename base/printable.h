// Names and snippets of outside text made safe to show in a message: a
// control byte (NUL, ESC, DEL, the C1 controls) or a byte that is not part
// of valid UTF-8 is shown as \xNN, so that a file name or a line of a file
// can neither drive the terminal nor garble the message; valid UTF-8 other
// than controls is kept as it is.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

// `text` as it is shown.
std::string printable(std::string_view text);
// ... appended to `out`.
void append_printable(std::string& out, std::string_view text);
// ... into `out` without the heap, NUL-terminated, cut before an escape or
// character that does not fit whole; returns the length written. `out`
// must have room for at least the terminator.
std::size_t printable_into(std::span<char> out, std::string_view text);
