// libFuzzer target for the MIDI reader and the melody line: whatever the
// bytes, reading ends with a reason or with notes in order; the melody made
// from them is a valid song (pitches 21..120 or rests, lengths 1..32767, at
// most the limit); the streaming reader that the import uses gives the same
// melody or the same reason; and that melody written as MIDI reads back the
// same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/melody_line.h"
#include "formats/midi_melody_reader.h"
#include "formats/midi_reader.h"
#include "formats/midi_writer.h"

namespace {

constexpr std::size_t LIMIT = 6000;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "midi reader fuzz: %s\n", what);
    std::abort();
}

// Round trip: the melody as the exporter writes it reads back the same
// (rests as gaps; the last rest as the track's end). Rests alone (what
// the first steps of a long silence are) are no melody to write.
void check_round_trip(const Melody& melody) {
    bool any_note = false;
    for (const MelodyStep& s : melody.steps) any_note = any_note || s.pitch != 0;
    if (!any_note) return;
    std::vector<PlayedNote> notes;
    uint32_t at = 0;
    for (const MelodyStep& s : melody.steps) {
        if (s.pitch != 0) notes.push_back({at, static_cast<uint32_t>(s.length_ms), static_cast<uint8_t>(s.pitch)});
        at += static_cast<uint32_t>(s.length_ms);
    }
    const std::vector<uint8_t> file = write_melody_midi(notes, at, Meter{{4, 4}});
    MidiMusic again;
    std::string error;
    if (!read_midi(file, again, error)) fail("cannot read back what was written");
    const Melody back = melody_line(again, LIMIT);
    // Neighbouring rests, and a rest before a split note's pieces, come back
    // merged or split the same way; compare the sounding time line instead.
    std::vector<std::pair<int16_t, uint32_t>> line, line_back;
    auto flatten = [](const Melody& m, std::vector<std::pair<int16_t, uint32_t>>& out) {
        uint32_t t = 0;
        for (const MelodyStep& s : m.steps) {
            if (s.pitch != 0) out.emplace_back(s.pitch, t);
            t += static_cast<uint32_t>(s.length_ms);
        }
        out.emplace_back(-1, t);
    };
    flatten(melody, line);
    flatten(back, line_back);
    if (line != line_back) fail("the written melody reads back different");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MidiMusic music;
    std::string error;
    const bool read = read_midi({data, size}, music, error);
    MemoryBytes bytes({data, size});
    Melody streamed;
    std::string stream_error;
    const bool stream_read = read_midi_melody(bytes, LIMIT, streamed, stream_error);
    if (read != stream_read) fail("the streaming reader reads what read_midi refuses, or the other way");
    if (!read) {
        if (error.empty()) fail("refused without a reason");
        if (stream_error != error) fail("the streaming reader refuses for another reason");
        return 0;
    }
    for (std::size_t i = 0; i < music.notes.size(); ++i) {
        const MidiNote& n = music.notes[i];
        if (n.end <= n.start || n.start < 0 || n.key > 127 || n.channel > 15) fail("a bad note");
        if (i > 0 && music.notes[i - 1].start > n.start) fail("notes out of order");
        if (n.end > music.end) fail("a note past the end");
    }
    if (music.units_per_ms <= 0) fail("no time unit");

    const Melody melody = melody_line(music, LIMIT);
    if (streamed.steps != melody.steps || streamed.steps_found != melody.steps_found ||
        streamed.percussion_left_out != melody.percussion_left_out)
        fail("the streaming reader gives another melody");
    if (melody.steps.size() > LIMIT || melody.steps_found < melody.steps.size()) fail("steps over the limit");
    if (melody.steps.size() < LIMIT && melody.steps_found != melody.steps.size()) fail("steps lost under the limit");
    for (const MelodyStep& s : melody.steps) {
        if (s.pitch != 0 && (s.pitch < MELODY_LOWEST_PITCH || s.pitch > MELODY_HIGHEST_PITCH)) fail("pitch out of range");
        if (s.length_ms < 1) fail("a step without length");
    }

    check_round_trip(melody);
    return 0;
}
