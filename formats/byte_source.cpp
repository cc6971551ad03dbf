/*
 * Reads by absolute position, cutting a request short where the data ends.
 */
#include "formats/byte_source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

int64_t MemoryBytes::read(uint64_t offset, uint8_t* out, std::size_t count) {
    if (offset >= bytes_.size()) return 0;
    std::size_t n = std::min<std::size_t>(count, bytes_.size() - offset);
    std::memcpy(out, bytes_.data() + offset, n);
    return static_cast<int64_t>(n);
}

int64_t FileBytes::read(uint64_t offset, uint8_t* out, std::size_t count) {
    std::size_t got = 0;
    // pread may return less than asked, so it is repeated until the request or size_ is reached; a
    // file that has become shorter ends the loop early.
    while (got < count && offset + got < size_) {
        ssize_t n = pread(fd_, out + got, count - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<int64_t>(got);
}
