#include "files/write_all.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "files/system_calls.h"

namespace {

// After an interruption: whether the caller has asked to stop.
bool cancelled(const std::atomic<bool>* cancel) {
    if (!cancel || !cancel->load()) return false;
    errno = ECANCELED;
    return true;
}

}  // namespace

bool write_all(int fd, const void* bytes, std::size_t count, const std::atomic<bool>* cancel) {
    const char* p = static_cast<const char*>(bytes);
    while (count > 0) {
        ssize_t n = system_calls().write(fd, p, count);
        if (n > 0) {
            p += n;
            count -= static_cast<std::size_t>(n);
        } else if (n == 0) {
            errno = EIO;  // a write that takes nothing and says nothing
            return false;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // Non-blocking: wait for room. An error or a hang-up shows in
            // the next write.
            pollfd out = {fd, POLLOUT, 0};
            if (poll(&out, 1, -1) < 0 && (errno != EINTR || cancelled(cancel))) return false;
        } else if (errno != EINTR || cancelled(cancel)) {
            return false;
        }
    }
    return true;
}
