#include "formats/midi_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace {

// Byte by byte: GCC 12 at -O3 takes vector::insert of a short list for an
// overflow (-Wstringop-overflow).
void put_bytes(std::vector<uint8_t>& out, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) out.push_back(b);
}

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
}

// A variable-length quantity: seven bits a byte, most significant first,
// the top bit set on all but the last.
void put_varlen(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t bytes[4];
    int n = 0;
    do {
        bytes[n++] = static_cast<uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v != 0 && n < 4);
    while (n > 1) out.push_back(static_cast<uint8_t>(bytes[--n] | 0x80));
    out.push_back(bytes[0]);
}

class TrackWriter {
public:
    explicit TrackWriter(std::vector<uint8_t>& out) : out_(out) {}
    void event_at(uint32_t time, std::initializer_list<uint8_t> bytes) {
        event_at(time, std::span<const uint8_t>(bytes.begin(), bytes.size()));
    }
    void event_at(uint32_t time, std::span<const uint8_t> bytes) {
        if (waiting_ && time >= waiting_time_) {
            waiting_ = false;
            put(waiting_time_, waiting_bytes_);
        }
        put(time, bytes);
    }
    // A meta event put in before the first event at or after `time`.
    void meta_at(uint32_t time, const std::array<uint8_t, 7>& bytes) {
        waiting_ = true;
        waiting_time_ = time;
        waiting_bytes_ = bytes;
    }

private:
    void put(uint32_t time, std::span<const uint8_t> bytes) {
        put_varlen(out_, time - now_);
        now_ = time;
        out_.insert(out_.end(), bytes.begin(), bytes.end());
    }

    std::vector<uint8_t>& out_;
    uint32_t now_ = 0;
    bool waiting_ = false;
    uint32_t waiting_time_ = 0;
    std::array<uint8_t, 7> waiting_bytes_{};
};

// The meta event of a time signature: the denominator as a power of two, a
// metronome click every beat (24 MIDI clocks a quarter; in compound time,
// 6/8 or 9/16, the beat is three of the denominator's notes), eight 32nds a
// quarter.
std::array<uint8_t, 7> time_signature_event(TimeSignature signature) {
    const uint8_t denominator_power = static_cast<uint8_t>(std::countr_zero(unsigned{signature.denominator}));
    const bool compound = signature.denominator >= 8 && signature.numerator % 3 == 0;
    const uint8_t clocks_per_beat = static_cast<uint8_t>((compound ? 3 : 1) * 96 / signature.denominator);
    return {0xFF, 0x58, 0x04, signature.numerator, denominator_power, clocks_per_beat, 8};
}

}  // namespace

std::vector<uint8_t> write_melody_midi(std::span<const PlayedNote> notes, uint32_t end_ms, const Meter& meter) {
    const TimeSignature signature = meter.signature;
    const uint32_t division = static_cast<uint32_t>(std::clamp<long>(std::lround(meter.quarter_ms), 1, 0x7FFF));
    const uint32_t tempo = static_cast<uint32_t>(std::clamp<long>(std::lround(meter.quarter_ms * 1000), 1, 0xFFFFFF));
    const double ticks_per_ms = division / meter.quarter_ms;
    auto tick = [&](uint64_t ms) {
        return division * 1000 == tempo ? static_cast<uint32_t>(ms) : static_cast<uint32_t>(std::llround(ms * ticks_per_ms));
    };
    std::vector<uint8_t> out;
    out.reserve(64 + notes.size() * 10);
    put_bytes(out, {'M', 'T', 'h', 'd'});
    put32(out, 6);
    put16(out, 0);  // format 0
    put16(out, 1);  // one track
    put16(out, division);

    put_bytes(out, {'M', 'T', 'r', 'k'});
    const std::size_t length_at = out.size();
    put32(out, 0);  // the track's length, filled in below
    TrackWriter track(out);

    track.event_at(0, {0xFF, 0x51, 0x03, static_cast<uint8_t>(tempo >> 16), static_cast<uint8_t>(tempo >> 8),
                       static_cast<uint8_t>(tempo)});
    // A pickup is a bar of its own length (in eighths, or quarters where
    // they are whole), the time signature after it.
    const long pickup_eighths = std::lround(2 * meter.pickup_ms / meter.quarter_ms);
    const TimeSignature pickup = pickup_eighths % 2 == 0 ? TimeSignature{uint8_t(pickup_eighths / 2), 4}
                                                         : TimeSignature{uint8_t(pickup_eighths), 8};
    track.event_at(0, time_signature_event(pickup_eighths > 0 ? pickup : signature));
    if (pickup_eighths > 0) track.meta_at(tick(std::llround(meter.pickup_ms)), time_signature_event(signature));
    track.event_at(0, {0xC0, MIDI_SQUARE_LEAD_PROGRAM});

    uint32_t last_end = 0;
    for (const PlayedNote& note : notes) {
        if (note.pitch == 0 || note.length_ms == 0) continue;  // rests are gaps; nothing sounds for 0 ms
        last_end = note.start_ms + note.length_ms;
        track.event_at(tick(note.start_ms), {0x90, note.pitch, MIDI_NOTE_VELOCITY});
        track.event_at(tick(uint64_t{note.start_ms} + note.length_ms), {0x80, note.pitch, 64});
    }
    track.event_at(tick(end_ms > last_end ? end_ms : last_end), {0xFF, 0x2F, 0x00});

    const uint32_t length = static_cast<uint32_t>(out.size() - length_at - 4);
    for (int i = 0; i < 4; ++i) out[length_at + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
    return out;
}
