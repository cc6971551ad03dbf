// The command line's messages on standard error, one line each:
// "PROGRAM: NAME: REASON". The name (a file name from the command line) and
// the reason (which may quote a file: a line of a tune, a field) are shown
// with their control bytes and invalid UTF-8 escaped as \xNN
// (base/printable.h), so that no name or snippet can drive the terminal or
// cut the line.
#pragma once

#include <string_view>

void tell(const char* program, std::string_view name, std::string_view reason);
// The same; returns 1, the status of a command that failed.
int fail(const char* program, std::string_view name, std::string_view reason);
