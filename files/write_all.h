// The one way bytes go to a descriptor: all of them, or a failure.
#pragma once

#include <atomic>
#include <cstddef>

// Writes all `count` bytes to `fd`, going on after partial writes and
// interruptions. On a descriptor in non-blocking mode it waits in poll for
// room instead of spinning. A write held up by a signal with a handler (the
// write returns EINTR) ends early when `cancel` is given and set: false with
// errno ECANCELED. False with errno set on any other failure.
bool write_all(int fd, const void* bytes, std::size_t count, const std::atomic<bool>* cancel = nullptr);
