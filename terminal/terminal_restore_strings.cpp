#include "terminal/terminal_restore_strings.h"

#include <curses.h>
#include <term.h>

#include <initializer_list>

namespace {

char* collect_into = nullptr;
std::size_t collect_room = 0;
std::size_t collected = 0;

int collect_byte(int byte) {
    if (collected < collect_room) collect_into[collected++] = static_cast<char>(byte);
    return byte;
}

}  // namespace

std::size_t collect_restore_strings(char* out, std::size_t room) {
    collect_into = out;
    collect_room = room;
    collected = 0;
    // BD: bracketed paste off, where the terminal has it.
    for (const char* name : {"sgr0", "cnorm", "BD", "rmkx", "rmcup"}) {
        char* cap = tigetstr(const_cast<char*>(name));
        // tputs expands the padding that terminfo strings may carry.
        if (cap && cap != reinterpret_cast<char*>(-1)) tputs(cap, 1, collect_byte);
    }
    return collected;
}
