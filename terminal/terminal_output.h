// The bytes to the user's terminal, never blocking the program: written on
// a descriptor of our own in non-blocking mode (the terminal's open file
// stays as the shell left it), what the terminal does not take now is kept
// and sent when it reads again. A frame is not queued behind another: while
// bytes wait, the display draws no new frame, and the next one it draws
// (from the screen as it is then) replaces every frame in between, so what
// waits is at most one frame.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class TerminalOutput {
public:
    TerminalOutput() = default;
    ~TerminalOutput();
    TerminalOutput(const TerminalOutput&) = delete;
    TerminalOutput& operator=(const TerminalOutput&) = delete;

    // Opens the terminal of standard output a second time, non-blocking.
    void open();
    void close();

    // Writes what the terminal takes; the rest waits, after what waits
    // already.
    void send(std::string_view bytes);
    // Writes what the terminal takes of what waits. True when nothing is
    // left.
    bool flush();
    bool waiting() const { return sent_ < pending_.size(); }
    // Waits up to timeout_ms for the terminal to take what waits (the
    // terminal is given back, or the program stops); gives the rest up.
    void drain(int timeout_ms);
    // The descriptor to poll for room (POLLOUT) while bytes wait.
    int fd() const { return fd_; }

private:
    // Non-blocking write of up to count bytes: how many the terminal took.
    std::size_t write_some(const char* bytes, std::size_t count);

    int fd_ = 1;
    bool own_ = false;  // a descriptor of our own, non-blocking
    std::string pending_;
    std::size_t sent_ = 0;  // of pending_
};
