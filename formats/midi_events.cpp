/*
 * Turns the bytes of a MIDI file into a list of track chunks, then each chunk into events.
 * read_midi_layout checks the header and gives the chunks a MidiTrackReader is made from. next()
 * reads a delta and a status, fills in running status, and leaves the rest to meta_event,
 * channel_event or skip. They all draw on byte(), which refills one buffer from the source. Events
 * with no use here come back as Other, so that callers can still add their delta.
 */
#include "formats/midi_events.h"

#include <algorithm>
#include <cstring>

namespace {

// Big-endian, as MIDI files store numbers. The result is unsigned and 32 bits wide, so get32 can
// shift it by 16 without overflow.
uint32_t get16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }
uint32_t get32(const uint8_t* p) { return get16(p) << 16 | get16(p + 2); }

// Data bytes after the status byte of a message that is not meta or sysex.
int data_bytes(uint8_t status) {
    // Channel messages are told apart by the high four bits. 0xF0 to 0xFF carry no channel, so
    // they need the second switch on the whole byte.
    switch (status & 0xF0) {
        case 0xC0:
        case 0xD0: return 1;
        case 0xF0: break;
        default: return 2;
    }
    switch (status) {
        case 0xF1:
        case 0xF3: return 1;
        case 0xF2: return 2;
        default: return 0;
    }
}

// A read may give fewer bytes than asked for, so this goes on until all have come. A read of 0
// bytes counts as a failure too, or the loop would not end.
bool read_exactly(ByteSource& bytes, uint64_t offset, uint8_t* out, std::size_t count) {
    while (count > 0) {
        int64_t got = bytes.read(offset, out, count);
        if (got <= 0) return false;
        offset += static_cast<uint64_t>(got);
        out += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

constexpr const char* INSIDE_AN_EVENT = "bad MIDI file: a track ends inside an event";

}  // namespace

bool read_midi_layout(ByteSource& bytes, MidiLayout& layout, std::string& error) {
    layout = {};
    const uint64_t size = bytes.size();
    uint8_t header[14];
    if (size < 14 || !read_exactly(bytes, 0, header, sizeof header) || std::memcmp(header, "MThd", 4) != 0) {
        error = "not a MIDI file";
        return false;
    }
    const uint32_t header_length = get32(header + 4);
    // The three fields read below take 6 bytes, and a longer header is accepted, its extra bytes
    // passed over. size is at least 14 here, so size - 8 cannot wrap.
    if (header_length < 6 || header_length > size - 8) {
        error = "bad MIDI file: a bad header";
        return false;
    }
    layout.format = get16(header + 8);
    const uint32_t track_count = get16(header + 10);
    layout.division = get16(header + 12);
    if (layout.format > 1) {
        error = layout.format == 2 ? "MIDI format 2 (independent patterns) is not supported"
                                   : "bad MIDI file: unknown format";
        return false;
    }
    const uint32_t division = layout.division;
    // Both forms of division are later multiplied into the units per millisecond, which must not
    // be 0. With the high bit set, the low byte is the ticks per frame: 0xE700 is refused, 0xE728
    // has 40.
    if (division == 0 || (division & 0x7FFF) == 0 || (division & 0x8000 && (division & 0xFF) == 0)) {
        error = "bad MIDI file: a zero division";
        return false;
    }
    uint64_t at = 8 + uint64_t{header_length};
    // `at` never passes size, which keeps the unsigned size - at from wrapping. Chunks of other
    // types are stepped over and do not count towards track_count; bytes after the last expected
    // track are not looked at.
    while (layout.tracks.size() < track_count && size - at >= 8) {
        uint8_t chunk[8];
        if (!read_exactly(bytes, at, chunk, sizeof chunk)) {
            error = "cannot be read";
            return false;
        }
        const uint32_t length = get32(chunk + 4);
        at += 8;
        if (length > size - at) {
            error = "bad MIDI file: cut short";
            return false;
        }
        if (std::memcmp(chunk, "MTrk", 4) == 0) layout.tracks.push_back({at, length});
        at += length;
    }
    if (layout.tracks.size() < track_count) {
        error = "bad MIDI file: cut short";
        return false;
    }
    return true;
}

// at_ is the source offset of the next refill, not of the next byte handed out: that one is ahead
// of it by the have_ - used_ bytes still buffered. The minimum of 16 keeps a refill from asking
// for 0 bytes, which would look like a read error.
MidiTrackReader::MidiTrackReader(ByteSource& bytes, const MidiChunk& chunk, std::size_t buffer_size)
    : bytes_(&bytes), at_(chunk.offset), end_(chunk.offset + chunk.length), buffer_(std::max<std::size_t>(buffer_size, 16)) {}

bool MidiTrackReader::byte(uint8_t& b) {
    if (used_ == have_) {
        // The end of the chunk leaves read_error_ unset, which is how cut_short tells a track that
        // is too short from a failed read.
        if (at_ == end_) return false;
        std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(buffer_.size(), end_ - at_));
        int64_t got = bytes_->read(at_, buffer_.data(), want);
        if (got <= 0) {
            read_error_ = true;
            return false;
        }
        at_ += static_cast<uint64_t>(got);
        have_ = static_cast<std::size_t>(got);
        used_ = 0;
    }
    b = buffer_[used_++];
    return true;
}

// At most four bytes, as the format allows.
bool MidiTrackReader::varlen(uint32_t& v) {
    v = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t b;
        if (!byte(b)) return false;
        // Seven bits a byte, highest first: 0x81 0x48 gives 1 << 7 | 0x48 = 200.
        v = v << 7 | (b & 0x7F);
        if (!(b & 0x80)) return true;
    }
    return false;
}

// Uses up the buffered bytes first, then moves at_ without reading. With 30 bytes buffered,
// skip(100) drops those 30 and adds 70 to at_. A count beyond the chunk's end fails.
bool MidiTrackReader::skip(uint32_t count) {
    std::size_t in_buffer = std::min<std::size_t>(count, have_ - used_);
    used_ += in_buffer;
    count -= static_cast<uint32_t>(in_buffer);
    if (count > end_ - at_) return false;
    at_ += count;
    return true;
}

// The track ends inside an event (or its bytes cannot be read).
bool MidiTrackReader::cut_short(std::string& error) const {
    error = read_error_ ? "cannot be read" : INSIDE_AN_EVENT;
    return false;
}

bool MidiTrackReader::next(MidiEvent& event, std::string& error) {
    event = {};
    // Only here, between two events, may the bytes run out; anywhere later it is an error. This
    // End has a delta of 0, so asking again adds no time.
    if (ended_ || (used_ == have_ && at_ == end_)) {
        ended_ = true;
        event.kind = MidiEvent::End;
        return true;
    }
    uint8_t status;
    if (!varlen(event.delta) || !byte(status)) return cut_short(error);
    uint8_t first = 0;
    int have = 0;
    // Below 0x80 it is no status but the first data byte of an event that repeats the last channel
    // status. It is handed on, since it has already been taken from the buffer.
    if (status < 0x80) {
        if (running_ == 0) {
            error = "bad MIDI file: a data byte where an event should start";
            return false;
        }
        first = status;
        have = 1;
        status = running_;
    }
    if (status == 0xFF) return meta_event(event, error);  // running status goes on past it
    if (status == 0xF0 || status == 0xF7) {  // system exclusive
        uint32_t length;
        if (!varlen(length) || !skip(length)) return cut_short(error);
        // A system exclusive event cancels running status, so the next event must bring its own
        // status byte. The event returned is Other, with its delta.
        running_ = 0;
        return true;
    }
    return channel_event(status, first, have, event, error);
}

// A meta event: a tempo, the end of the track, or nothing we use.
bool MidiTrackReader::meta_event(MidiEvent& event, std::string& error) {
    uint8_t type;
    uint32_t length;
    if (!byte(type) || !varlen(length)) return cut_short(error);
    uint8_t body[3] = {0, 0, 0};
    // At most 3 bytes are kept, to fit body, and the rest is skipped. The bytes 07 A1 20 make
    // 500000 microseconds a quarter; a tempo that is shorter or 0 is passed over as Other.
    const uint32_t kept = type == 0x51 ? std::min<uint32_t>(length, 3) : 0;
    for (uint32_t i = 0; i < kept; ++i)
        if (!byte(body[i])) return cut_short(error);
    if (!skip(length - kept)) return cut_short(error);
    const uint32_t us = uint32_t{body[0]} << 16 | uint32_t{body[1]} << 8 | body[2];
    if (type == 0x51 && length >= 3 && us > 0) {
        event.kind = MidiEvent::Tempo;
        event.us_per_quarter = us;
    } else if (type == 0x2F) {  // end of track: what follows is not read
        ended_ = true;
        event.kind = MidiEvent::End;
    }
    return true;
}

// A channel event (or a system common one) whose status is `status`; with
// running status its first data byte was read already (`have` is 1).
bool MidiTrackReader::channel_event(uint8_t status, uint8_t first, int have, MidiEvent& event, std::string& error) {
    uint8_t data[2] = {first, 0};
    // Only channel statuses are remembered, so running_ is 0 or 0x80 to 0xEF.
    if (status < 0xF0) running_ = status;
    for (int n = data_bytes(status); have < n; ++have) {
        if (!byte(data[have])) return cut_short(error);
        // Keeps each key below 128, which callers rely on when they index by channel * 128 + key.
        if (data[have] >= 0x80) {
            error = "bad MIDI file: a status byte inside an event";
            return false;
        }
    }
    const uint8_t kind = status & 0xF0;
    event.channel = status & 0x0F;
    event.key = data[0];
    if (kind == 0x80 || (kind == 0x90 && data[1] == 0))
        event.kind = MidiEvent::NoteOff;
    else if (kind == 0x90)
        event.kind = MidiEvent::NoteOn;
    return true;
}
