// Standard output of the emulated DOS console: escape sequences are taken
// and acted on, every other byte is written to the text screen at the
// output position, as the console driver would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class ConsoleOutput {
public:
    void write(const char* bytes, std::size_t count);

    // The PC-98 function-key line: ESC "[>1h" hides it, ESC "[>1l" shows it.
    // A terminal has no such line, so this is only remembered.
    bool function_key_line_shown() const { return function_key_line_; }

private:
    void finish_sequence(uint8_t final_byte);

    enum class State { Text, Escape, Control };
    State state_ = State::Text;
    std::string parameters_;
    bool function_key_line_ = true;
};
