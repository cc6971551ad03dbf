/*
 * Reads characters of a file through a small cache. TextReader::at answers from the reader's own
 * block, and otherwise load looks among the blocks that all readers of a TextSource share before
 * it reads from the byte source. LineText and line_at hold only offsets and go through a reader
 * for each character, so using them may change the block that reader holds.
 */
#include "formats/abc_text.h"

#include <algorithm>
#include <cstring>

namespace abc {

uint64_t TextReader::start() {
    if (size() >= 3 && at(0) == '\xEF' && at(1) == '\xBB' && at(2) == '\xBF') return 3;
    return 0;
}

char TextReader::load(uint64_t offset) {
    // An offset past the end reads as a line feed and leaves the held block as it was.
    if (offset >= size()) return '\n';
    const std::size_t size_of_block = source_->block;
    // Blocks start at multiples of the block size, so equal starts mean the same block: with 65536
    // bytes, offset 70000 is byte 4464 of the block at 65536.
    const uint64_t start = offset / size_of_block * size_of_block;
    const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(size_of_block, size() - start));
    for (const TextSource::Kept& k : source_->kept)
        if (k.data && k.start == start) {
            block_ = k.data;
            block_start_ = start;
            block_length_ = want;
            return block_[offset - start];
        }
    std::shared_ptr<char[]> block(new char[want]);
    std::size_t got = 0;
    while (got < want) {
        // One read may give fewer bytes than asked for, so it is repeated until the block is full
        // or nothing more comes.
        const int64_t n = source_->bytes->read(start + got, reinterpret_cast<uint8_t*>(block.get()) + got, want - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got < want) {
        source_->failed = true;
        std::memset(block.get() + got, ' ', want - got);
    }
    // The two entries are replaced in turn. A reader still using a replaced block keeps it alive
    // through its own pointer.
    source_->kept[source_->next_kept] = {block, start};
    source_->next_kept = (source_->next_kept + 1) % source_->kept.size();
    block_ = std::move(block);
    block_start_ = start;
    block_length_ = want;
    return block_[offset - start];
}

uint64_t TextReader::find(char c, uint64_t from, uint64_t to) {
    while (from < to) {
        // Needs `to` <= size(): past the end at() loads no block, and the arithmetic below would
        // use the wrong one.
        at(from);  // the block that holds it
        const uint64_t block_end = std::min<uint64_t>(to, block_start_ + block_length_);
        const char* begin = block_.get() + (from - block_start_);
        const void* hit = std::memchr(begin, c, static_cast<std::size_t>(block_end - from));
        if (hit) return from + static_cast<uint64_t>(static_cast<const char*>(hit) - begin);
        from = block_end;
    }
    return to;
}

std::size_t LineText::find(char c, std::size_t from) const {
    if (from >= size_) return npos;
    const uint64_t hit = reader_->find(c, begin_ + from, begin_ + size_);
    return hit == begin_ + size_ ? npos : static_cast<std::size_t>(hit - begin_);
}

std::size_t LineText::find(std::string_view word, std::size_t from) const {
    if (word.empty()) return from <= size_ ? from : npos;
    for (std::size_t at = find(word[0], from); at != npos; at = find(word[0], at + 1))
        if (holds(at, word)) return at;
    return npos;
}

bool LineText::holds(std::size_t at, std::string_view word) const {
    // Subtracting after the first test avoids the overflow that at + word.size() could have.
    if (at > size_ || size_ - at < word.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k)
        if ((*this)[at + k] != word[k]) return false;
    return true;
}

std::string LineText::copy(std::size_t from, std::size_t count) const {
    std::string out;
    if (from >= size_) return out;
    count = std::min(count, size_ - from);
    out.resize(count);
    for (std::size_t k = 0; k < count; ++k) out[k] = (*this)[from + k];
    return out;
}

std::size_t LineText::skip_blank(std::size_t from) const {
    while (from < size_) {
        const char c = (*this)[from];
        if (c != ' ' && c != '\t' && c != '\r') break;
        ++from;
    }
    return from;
}

std::size_t LineText::trimmed_end() const {
    std::size_t end = size_;
    while (end > 0) {
        const char c = (*this)[end - 1];
        if (c != ' ' && c != '\t' && c != '\r') break;
        --end;
    }
    return end;
}

LineSpan line_at(TextReader& reader, uint64_t offset) {
    LineSpan line;
    line.begin = offset;
    const uint64_t end = reader.find('\n', offset, reader.size());
    line.size = static_cast<std::size_t>(end - offset);
    if (line.size > 0 && reader.at(end - 1) == '\r') --line.size;
    // For "AB\r\nC" from 0 the LF is at 3, so size is 2 and next is 4. Without an LF, next lies
    // beyond the file, so has_next must be looked at first.
    line.has_next = end < reader.size();
    line.next = end + 1;
    return line;
}

}  // namespace abc
