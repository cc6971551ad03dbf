#include "console/console_output.h"

#include "console/text_screen.h"

namespace {
constexpr uint8_t ESC = 0x1B;
constexpr std::size_t MAX_PARAMETERS = 32;  // a longer sequence is dropped whole
}  // namespace

void ConsoleOutput::write(const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        uint8_t byte = static_cast<uint8_t>(bytes[i]);
        switch (state_) {
            case State::Text:
                if (byte == ESC)
                    state_ = State::Escape;
                else
                    screen_put(byte);
                break;
            case State::Escape:
                // ESC '[' opens a control sequence; ESC and any other byte is a
                // two-byte sequence that this console ignores.
                if (byte == '[') {
                    parameters_.clear();
                    state_ = State::Control;
                } else {
                    state_ = State::Text;
                }
                break;
            case State::Control:
                if (byte >= 0x40 && byte <= 0x7E) {
                    finish_sequence(byte);
                    state_ = State::Text;
                } else if (parameters_.size() < MAX_PARAMETERS) {
                    parameters_.push_back(static_cast<char>(byte));
                }
                break;
        }
    }
}

void ConsoleOutput::finish_sequence(uint8_t final_byte) {
    if (parameters_ == ">1") {
        if (final_byte == 'h') function_key_line_ = false;
        if (final_byte == 'l') function_key_line_ = true;
    }
    // Every other sequence (cursor, clearing, colours) is not used by the
    // program and is dropped, never shown as text.
}
