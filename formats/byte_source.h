// The bytes of a file by position, wherever they are: in memory, or in a
// file read with pread a block at a time. What the MIDI and ABC readers read
// from, so that a file of any size is read as a stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    // Copies up to `count` bytes from `offset`: how many (0 at the end), or
    // -1 when they cannot be read.
    virtual int64_t read(uint64_t offset, uint8_t* out, std::size_t count) = 0;
};

class MemoryBytes : public ByteSource {
public:
    explicit MemoryBytes(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint64_t size() const override { return bytes_.size(); }
    int64_t read(uint64_t offset, uint8_t* out, std::size_t count) override;

private:
    std::span<const uint8_t> bytes_;
};

// A file open for reading, read with pread; the descriptor stays the caller's.
class FileBytes : public ByteSource {
public:
    FileBytes(int fd, uint64_t size) : fd_(fd), size_(size) {}
    uint64_t size() const override { return size_; }
    int64_t read(uint64_t offset, uint8_t* out, std::size_t count) override;

private:
    int fd_;
    uint64_t size_;
};
