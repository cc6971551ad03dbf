#include "terminal/terminal_output.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

TerminalOutput::~TerminalOutput() { close(); }

void TerminalOutput::open() {
    close();
    // A new open file description of the same terminal, so that its
    // non-blocking mode is ours alone: the shell's after we end is untouched.
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", STDOUT_FILENO);
    int fd = ::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const char* name = ttyname(STDOUT_FILENO);
        if (name) fd = ::open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }
    if (fd >= 0 && isatty(fd)) {
        fd_ = fd;
        own_ = true;
    } else {
        if (fd >= 0) ::close(fd);
        fd_ = STDOUT_FILENO;  // non-blocking only for the time of each write
        own_ = false;
    }
}

void TerminalOutput::close() {
    pending_.clear();
    sent_ = 0;
    if (own_) ::close(fd_);
    own_ = false;
    fd_ = STDOUT_FILENO;
}

std::size_t TerminalOutput::write_some(const char* bytes, std::size_t count) {
    int flags = -1;
    if (!own_) {
        flags = fcntl(fd_, F_GETFL);
        if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    }
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(fd_, bytes + done, count - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // EAGAIN: full for now. Any other failure: the terminal is gone,
            // and a hang-up ends the program by the host's way.
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) done = count;
            break;
        }
    }
    if (!own_ && flags >= 0 && !(flags & O_NONBLOCK)) fcntl(fd_, F_SETFL, flags);
    return done;
}

void TerminalOutput::send(std::string_view bytes) {
    if (!waiting()) {
        pending_.clear();
        sent_ = 0;
        bytes.remove_prefix(write_some(bytes.data(), bytes.size()));
    }
    pending_.append(bytes);
}

bool TerminalOutput::flush() {
    if (!waiting()) return true;
    sent_ += write_some(pending_.data() + sent_, pending_.size() - sent_);
    if (waiting()) return false;
    pending_.clear();
    sent_ = 0;
    return true;
}

void TerminalOutput::drain(int timeout_ms) {
    using namespace std::chrono;
    const auto end = steady_clock::now() + milliseconds(timeout_ms);
    while (!flush()) {
        auto left = duration_cast<milliseconds>(end - steady_clock::now()).count();
        if (left <= 0) break;
        pollfd out{fd_, POLLOUT, 0};
        if (poll(&out, 1, static_cast<int>(left)) < 0 && errno != EINTR) break;
        if (out.revents & (POLLERR | POLLHUP | POLLNVAL)) break;
    }
    pending_.clear();
    sent_ = 0;
}
