#include "terminal/terminal_input.h"

#include <curses.h>
#include <poll.h>
#include <term.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "console/clock.h"
#include "terminal/input_keys.h"

namespace {

constexpr char32_t CTRL_L = 0x0C;
// Bytes taken per read, and at most per drain: a flood is read, decoded and
// (the queue being full) dropped in pieces, never all at once.
constexpr std::size_t READ_CHUNK = 4096;
constexpr std::size_t DRAIN_LIMIT = 16 * READ_CHUNK;

}  // namespace

void TerminalInput::load() {
    terminfo_bytes_.clear();
    terminfo_.clear();
    for (const TerminfoKey& name : terminfo_key_names()) {
        char* value = tigetstr(const_cast<char*>(name.capability));
        // Only escape sequences: single bytes (kbs) are characters anyway.
        if (value == nullptr || value == reinterpret_cast<char*>(-1) || value[0] != '\x1b') continue;
        std::size_t length = std::strlen(value);
        if (length < 2 || length > 16) continue;
        terminfo_bytes_.emplace_back(value, length);
        terminfo_.push_back({{}, name.key});
    }
    for (std::size_t i = 0; i < terminfo_.size(); ++i) terminfo_[i].bytes = terminfo_bytes_[i];
    decoder_.set_sequences(terminfo_);
}

void TerminalInput::queue_keys(InputResult& result, KeyQueue& queue, bool pc98) {
    for (const DecodedKey& k : keys_) {
        if (k.key == InputKey::Character && k.ch == CTRL_L) {
            result.repaint = true;
            continue;
        }
        if (k.key == InputKey::CursorReport) {
            if (reports_.size() < 4) reports_.push_back(k);
            continue;
        }
        // A full queue drops the key, as the machines' keyboard buffer does.
        if (!queue.full()) queue_input_key(queue, pc98, k.key, k.ch);
    }
    keys_.clear();
}

bool TerminalInput::take_cursor_report(int& row, int& column) {
    if (reports_.empty()) return false;
    row = reports_.front().row;
    column = reports_.front().column;
    reports_.erase(reports_.begin());
    return true;
}

InputResult TerminalInput::drain(KeyQueue& queue, bool pc98) {
    InputResult result;
    uint8_t chunk[READ_CHUNK];
    for (std::size_t taken = 0; taken < DRAIN_LIMIT; taken += sizeof chunk) {
        // Standard input stays blocking (the shell shares it): read only
        // what poll says is there.
        pollfd ready{STDIN_FILENO, POLLIN, 0};
        if (poll(&ready, 1, 0) <= 0 || ready.revents == 0) break;
        ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
        if (n > 0) {
            result.any = true;
            decoder_.feed({chunk, static_cast<std::size_t>(n)}, clock_now_ns(), keys_);
            queue_keys(result, queue, pc98);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) result.hung_up = true;
        break;
    }
    if (!result.any) {
        decoder_.expire(clock_now_ns(), keys_);
        queue_keys(result, queue, pc98);
    }
    return result;
}
