// The events of a Standard MIDI File, read track by track from its bytes
// wherever they are (formats/byte_source.h): the header and the list of
// track chunks, and for each track its events with
// running status, meta and system exclusive events understood, a note-on of
// velocity 0 as a note-off. What the MIDI reader and the streaming melody
// reader both build on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/byte_source.h"

struct MidiChunk {
    uint64_t offset;  // of the chunk's body
    uint32_t length;
};

struct MidiLayout {
    uint32_t format = 0;
    uint32_t division = 0;          // ticks per quarter, or SMPTE (high bit set)
    std::vector<MidiChunk> tracks;  // the MTrk chunks, in file order
};

// Reads the header and finds the track chunks. False with a short reason.
bool read_midi_layout(ByteSource& bytes, MidiLayout& layout, std::string& error);

struct MidiEvent {
    enum Kind : uint8_t { NoteOn, NoteOff, Tempo, End, Other };
    uint32_t delta = 0;  // ticks since the event before
    Kind kind = Other;
    uint8_t channel = 0, key = 0;
    uint32_t us_per_quarter = 0;  // for Tempo: above 0
};

// One track's events, front to back, through a buffer of its own.
class MidiTrackReader {
public:
    MidiTrackReader(ByteSource& bytes, const MidiChunk& chunk, std::size_t buffer_size);
    // The next event; End once the track ends (its end-of-track event, or
    // its last byte), then End again. False with a reason for a bad track.
    bool next(MidiEvent& event, std::string& error);

private:
    bool byte(uint8_t& b);
    bool varlen(uint32_t& v);
    bool skip(uint32_t count);
    bool cut_short(std::string& error) const;
    bool meta_event(MidiEvent& event, std::string& error);
    bool channel_event(uint8_t status, uint8_t first, int have, MidiEvent& event, std::string& error);

    ByteSource* bytes_;
    uint64_t at_, end_;
    std::vector<uint8_t> buffer_;
    std::size_t have_ = 0, used_ = 0;
    uint8_t running_ = 0;  // 0: none
    bool ended_ = false;
    bool read_error_ = false;
};
