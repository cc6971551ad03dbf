/*
 * Stands in for a file under libsndfile's virtual I/O, either as a probe that remembers only the
 * first bytes or as a stream that passes samples on to a descriptor. Position and length are
 * counted as if every byte were stored, so libsndfile can seek about while the descriptor only
 * moves forward. The finished header goes out just ahead of the first sample. What libsndfile
 * itself writes in the header's range is kept aside in head_, and finish() compares the two.
 */
#include "formats/audio_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace {

// A header is never longer than this; the probe keeps no more.
constexpr std::size_t MOST_HEADER_BYTES = 1 << 16;

AudioStream& of(void* data) { return *static_cast<AudioStream*>(data); }

}  // namespace

AudioStream AudioStream::probe() { return AudioStream(); }

AudioStream AudioStream::to(int fd, std::string header) {
    AudioStream stream;
    stream.fd_ = fd;
    stream.header_size_ = header.size();
    stream.header_ = std::move(header);
    return stream;
}

SF_VIRTUAL_IO& AudioStream::calls() {
    static SF_VIRTUAL_IO io = {
        [](void* data) { return of(data).length_; },
        [](sf_count_t offset, int whence, void* data) { return of(data).seek(offset, whence); },
        [](void*, sf_count_t, void*) -> sf_count_t { return 0; },  // nothing is read back
        [](const void* bytes, sf_count_t count, void* data) { return of(data).write(bytes, count); },
        [](void* data) { return of(data).position_; },
    };
    return io;
}

// A position past the end is accepted and leaves length_ alone until something is written there,
// so the probe can stand for a long file with one late sample.
sf_count_t AudioStream::seek(sf_count_t offset, int whence) {
    sf_count_t base = whence == SEEK_CUR ? position_ : whence == SEEK_END ? length_ : 0;
    if (base + offset < 0) return -1;
    position_ = base + offset;
    return position_;
}

bool AudioStream::send(const char* bytes, std::size_t count) {
    while (count > 0) {
        ssize_t n = ::write(fd_, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        // A write that takes nothing counts as EIO, since retrying it could loop forever.
        if (n <= 0) {
            error_ = n < 0 ? errno : EIO;
            return false;
        }
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

sf_count_t AudioStream::write(const void* data, sf_count_t count) {
    const char* bytes = static_cast<const char*>(data);
    const auto at = static_cast<std::size_t>(position_);
    const auto size = static_cast<std::size_t>(count);
    // Bytes of the header (and, for the probe, all it keeps): remembered,
    // not sent.
    const std::size_t keep_end = fd_ < 0 ? MOST_HEADER_BYTES : header_size_;
    if (at < keep_end) {
        const std::size_t kept = std::min(size, keep_end - at);
        if (head_.size() < at + kept) head_.resize(at + kept);
        head_.replace(at, kept, bytes, kept);
    }
    if (fd_ >= 0 && at + size > header_size_) {
        // Samples: only ever after what was sent, never over it.
        const std::size_t from = at < header_size_ ? header_size_ - at : 0;
        // With header_size_ 44, 50 bytes written at 40 leave 4 in head_ and send 46: 40 + 4 equals
        // max(40, 44). Later samples must start exactly at length_.
        const bool in_order = at + from == static_cast<std::size_t>(std::max(length_, sf_count_t(header_size_)));
        if (!in_order) {
            error_ = ESPIPE;
            return 0;
        }
        if (!header_sent_ && !(header_sent_ = send(header_.data(), header_.size()))) return 0;
        if (!send(bytes + from, size - from)) return 0;
    }
    position_ += count;
    length_ = std::max(length_, position_);
    return count;
}

bool AudioStream::finish() {
    if (error_) return false;
    if (!header_sent_ && !(header_sent_ = send(header_.data(), header_.size()))) return false;
    // Valid only after libsndfile has closed the file, when its last header rewrite is in head_.
    if (head_.substr(0, header_size_) != header_) return false;  // finished otherwise
    return true;
}
