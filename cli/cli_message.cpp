/*
 * Joins each message into one string, so that it goes out in a single fputs; program is added
 * unescaped, so callers pass it already printable.
 */
#include "cli/cli_message.h"

#include <cstdio>
#include <string>

#include "base/printable.h"

void tell(const char* program, std::string_view name, std::string_view reason) {
    std::string line = program;
    line += ": ";
    append_printable(line, name);
    line += ": ";
    append_printable(line, reason);
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

int fail(const char* program, std::string_view name, std::string_view reason) {
    tell(program, name, reason);
    return 1;
}
