// The text of an ABC file read a block at a time (formats/byte_source.h),
// so that memory holds a few blocks whatever the size of the file or of its
// lines. Copies of a reader share its block; each moves on its own.
//
// Lines end at LF; a CR before it is no part of the line; a leading UTF-8
// byte-order mark is no text. A file that cannot be read, or is shorter than
// it was, reads as spaces from there and says so (failed()).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "formats/byte_source.h"

namespace abc {

// The file and what became of reading it; outlives its readers.
struct TextSource {
    static constexpr std::size_t BLOCK = 64 << 10;
    explicit TextSource(ByteSource& b, std::size_t block_size = BLOCK)
        : bytes(&b), size(b.size()), block(block_size < 1 ? 1 : block_size) {}
    ByteSource* bytes;
    uint64_t size;
    std::size_t block;  // bytes read at a time
    bool failed = false;
    // The blocks read last, for the readers to share: a reader that looks
    // at the next line and comes back, or one that follows another, does
    // not read a block again.
    struct Kept {
        std::shared_ptr<char[]> data;
        uint64_t start = 0;
    };
    std::array<Kept, 2> kept{};
    std::size_t next_kept = 0;  // the one a new block replaces
};

class TextReader {
public:
    explicit TextReader(TextSource& source) : source_(&source) {}
    uint64_t size() const { return source_->size; }
    bool failed() const { return source_->failed; }
    // Where the text starts: after a byte-order mark.
    uint64_t start();
    // The byte at `offset` (< size()).
    char at(uint64_t offset) {
        const uint64_t in = offset - block_start_;
        if (in < block_length_) return block_[in];
        return load(offset);
    }
    // The first offset of `c` in [from, to), or `to`.
    uint64_t find(char c, uint64_t from, uint64_t to);

private:
    char load(uint64_t offset);

    TextSource* source_;
    std::shared_ptr<char[]> block_;
    uint64_t block_start_ = 0;
    std::size_t block_length_ = 0;
};

// One line of the text (without its CR and LF), read through a reader.
class LineText {
public:
    static constexpr std::size_t npos = std::string_view::npos;
    LineText(TextReader& reader, uint64_t begin, std::size_t size) : reader_(&reader), begin_(begin), size_(size) {}
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    char operator[](std::size_t i) const { return reader_->at(begin_ + i); }
    // The first position of `c` from `from` on, or npos.
    std::size_t find(char c, std::size_t from = 0) const;
    // The first position of `word` from `from` on, or npos.
    std::size_t find(std::string_view word, std::size_t from = 0) const;
    // Whether the line holds `word` at `at`.
    bool holds(std::size_t at, std::string_view word) const;
    // `count` characters from `from` (fewer at the end of the line).
    std::string copy(std::size_t from, std::size_t count = npos) const;
    // Past the spaces, tabs and CRs from `from` on.
    std::size_t skip_blank(std::size_t from) const;
    // Where the line ends without its trailing spaces, tabs and CRs.
    std::size_t trimmed_end() const;

private:
    TextReader* reader_;
    uint64_t begin_;
    std::size_t size_;
};

// The line that starts at `offset`: where it ends and where the next one
// starts (none after the last).
struct LineSpan {
    uint64_t begin = 0;
    std::size_t size = 0;   // without the CR before its LF
    bool has_next = false;  // a line follows (after its LF)
    uint64_t next = 0;
};
LineSpan line_at(TextReader& reader, uint64_t offset);

}  // namespace abc
