// The MIDI reader and the melody line, on hand-made files: one case per rule
// of the import.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "formats/melody_line.h"
#include "formats/midi_melody_reader.h"
#include "formats/midi_reader.h"
#include "formats/midi_writer.h"
#include "formats/time_signature.h"

// How gtest shows a step (found by argument-dependent lookup).
void PrintTo(const MelodyStep& s, std::ostream* os) { *os << "{" << s.pitch << ", " << s.length_ms << "}"; }

namespace {

using Bytes = std::vector<uint8_t>;
using Steps = std::vector<MelodyStep>;

// Splits v into 7-bit groups, lowest first, then writes them out highest first with 0x80 set on
// those that have a successor. 480 is 3 * 128 + 96, so it becomes 0x83 0x60; 70000 becomes 0x84
// 0xA2 0x70. The do-while makes zero come out as one 0x00 byte, which a delta of 0 needs. The
// four-byte buffer holds 28 bits, so v must stay below 0x10000000.
void put_varlen(Bytes& out, uint32_t v) {
    uint8_t b[4];
    int n = 0;
    do {
        b[n++] = v & 0x7F;
        v >>= 7;
    } while (v);
    while (n > 1) out.push_back(b[--n] | 0x80);
    out.push_back(b[0]);
}

// The body goes in as it is, with no end-of-track event added, so a test can hand over malformed
// events under a length that is still right. The length is big-endian, hence the shifts from 24
// down to 0.
Bytes raw_track(const Bytes& body) {
    Bytes out = {'M', 'T', 'r', 'k'};
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(body.size() >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A track from (delta, event bytes) pairs, written as given (so running
// status is written by leaving the status byte out).
struct Event {
    // Ticks since the event before it in the same track, not since the start of the track.
    uint32_t delta;
    Bytes bytes;
};

// With end_of_track false the caller puts its own end event in the list, as a case needing a delta
// before the end does, or leaves it out so that the track stops short.
Bytes track(std::initializer_list<Event> events, bool end_of_track = true) {
    Bytes body;
    for (const Event& e : events) {
        put_varlen(body, e.delta);
        body.insert(body.end(), e.bytes.begin(), e.bytes.end());
    }
    if (end_of_track) body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    return raw_track(body);
}

// Fills in a 14-byte header. Format and track count go into the low bytes of their fields, the
// count at offset 11; an empty list therefore gives a count of 0, which tests that append chunks
// by hand overwrite there. The division is big-endian and may be an SMPTE one, such as 0xE728.
Bytes smf(int format, uint16_t division, std::initializer_list<Bytes> tracks) {
    Bytes out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, static_cast<uint8_t>(format), 0,
                 static_cast<uint8_t>(tracks.size()), static_cast<uint8_t>(division >> 8),
                 static_cast<uint8_t>(division)};
    for (const Bytes& t : tracks) out.insert(out.end(), t.begin(), t.end());
    return out;
}

// The payload is a 24-bit big-endian number of microseconds a quarter: 1 000 000 is 0F 42 40.
Bytes tempo(uint32_t us) { return {0xFF, 0x51, 0x03, uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)}; }
// A velocity of 0 turns this into a note-off for the reader. Channels count from 0, so the
// percussion channel is 9.
Bytes on(uint8_t key, uint8_t channel = 0, uint8_t velocity = 100) { return {uint8_t(0x90 | channel), key, velocity}; }
Bytes off(uint8_t key, uint8_t channel = 0) { return {uint8_t(0x80 | channel), key, 64}; }

// Division 1000 at 1 000 000 us a quarter: a tick is a millisecond.
constexpr uint16_t MS_TICKS = 1000;
// The case tables below are built from this during start-up, in the order of definition within the
// file, so it has to stay above them.
const Bytes MS_TEMPO = tempo(1'000'000);

// The whole-file path: read_midi collects the music, then melody_line reduces it to one voice. The
// check is an EXPECT because an ASSERT cannot be used in a function that returns a value; after a
// failed read the function still goes on to build a melody.
Steps import(const Bytes& file, std::size_t max_steps = 6000) {
    MidiMusic music;
    std::string error;
    EXPECT_TRUE(read_midi(file, music, error)) << error;
    return melody_line(music, max_steps).steps;
}

// The same through the streaming reader that the import uses, with the
// bytes read a few at a time as from a file.
class TrickleBytes : public ByteSource {
public:
    // Keeps a reference, not a copy, so the bytes must outlive this object.
    explicit TrickleBytes(const Bytes& bytes) : bytes_(bytes) {}
    uint64_t size() const override { return bytes_.size(); }
    // Hands out at most 3 bytes a call, so even a four-byte chunk name cannot arrive in one read
    // and the reader has to ask again for the rest. At or past the end it returns 0, which is the
    // end of the data and not an error; a failure would be negative.
    int64_t read(uint64_t offset, uint8_t* out, std::size_t count) override {
        if (offset >= bytes_.size()) return 0;
        std::size_t n = std::min<std::size_t>({count, 3, bytes_.size() - offset});
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), n, out);
        return static_cast<int64_t>(n);
    }

private:
    const Bytes& bytes_;
};

// Here the source is not restricted to a few bytes a read; the trickling variant is set up in the
// test that uses it.
bool stream(const Bytes& file, Melody& melody, std::string& error, std::size_t max_steps = 6000) {
    MemoryBytes bytes(file);
    return read_midi_melody(bytes, max_steps, melody, error);
}

struct ImportCase {
    // Becomes part of the gtest test name, so it must be unique in its table and made of letters,
    // digits or underscores.
    const char* name;
    Bytes file;
    Steps steps;
};

// Without this gtest would describe a failing parameter by its contents, the file's bytes
// included.
void PrintTo(const ImportCase& c, std::ostream* os) { *os << c.name; }

// Expected steps are {pitch, ms}, with pitch 0 for a rest. In the octave case 9 goes up to 21, 127
// down to 115, and 0 needs two octaves to reach 24, while 21 and 120 stay. Splitting cuts at
// 32767: 40000 is 32767 + 7233, and 70000 is twice 32767 + 4466. In the no-drift case the
// boundaries 0, 2/3, 4/3 and 2 ms round to 0, 1, 1 and 2, so the middle note vanishes and the
// total stays 2 ms. In 0xE728 the high byte is -25 and the low one 40, giving 1000 ticks a second.
const ImportCase import_cases[] = {
    {"Format0NotesAndAGap",
     smf(0, MS_TICKS, {track({{0, MS_TEMPO}, {0, on(60)}, {480, off(60)}, {240, on(62)}, {480, off(62)}})}),
     {{60, 480}, {0, 240}, {62, 480}}},
    {"SilenceBeforeTheFirstNoteAndAfterTheLast",
     smf(0, MS_TICKS, {track({{0, MS_TEMPO}, {100, on(60)}, {200, off(60)}, {300, {0xFF, 0x01, 0x01, 'x'}}})}),
     {{0, 100}, {60, 200}, {0, 300}}},
    {"RunningStatus",  // one status byte, then data pairs; velocity 0 ends
     smf(0, MS_TICKS, {track({{0, MS_TEMPO}, {0, on(64)}, {250, {64, 0}}, {0, {65, 90}}, {250, {65, 0}}})}),
     {{64, 250}, {65, 250}}},
    {"RunningStatusGoesOnPastMetaEvents",
     smf(0, MS_TICKS,
         {track({{0, MS_TEMPO}, {0, on(64)}, {100, {0xFF, 0x06, 0x02, 'h', 'i'}}, {0, {64, 0}}, {0, {67, 80}},
                 {100, {67, 0}}})}),
     {{64, 100}, {67, 100}}},
    {"NoteOnWithVelocityZeroIsNoteOff",
     smf(0, MS_TICKS, {track({{0, MS_TEMPO}, {0, on(70)}, {300, on(70, 0, 0)}, {100, on(72)}, {300, off(72)}})}),
     {{70, 300}, {0, 100}, {72, 300}}},
    {"DefaultTempoIs120BeatsAMinute",  // 480 ticks a quarter: 500 ms
     smf(0, 480, {track({{0, on(60)}, {480, off(60)}, {0, on(62)}, {240, off(62)}})}), {{60, 500}, {62, 250}}},
    {"TempoChangesMidWay",  // 100 ticks a quarter; tempo doubles after 100 ticks
     smf(0, 100,
         {track({{0, tempo(500'000)}, {0, on(60)}, {100, tempo(1'000'000)}, {100, off(60)}, {0, on(62)},
                 {50, off(62)}})}),
     {{60, 1500}, {62, 500}}},
    {"TempoMapOfTrackOneAppliesToTheOthers",
     smf(1, 100,
         {track({{0, tempo(1'000'000)}, {200, tempo(250'000)}}),
          track({{0, on(60)}, {100, off(60)}, {100, on(62)}, {100, off(62)}})}),
     {{60, 1000}, {0, 1000}, {62, 250}}},
    {"SysexAndOtherChannelMessagesAreSkipped",
     smf(0, MS_TICKS,
         {track({{0, MS_TEMPO}, {0, {0xF0, 0x03, 0x7E, 0x09, 0xF7}}, {0, {0xC0, 0x05}}, {0, {0xB0, 0x07, 0x64}},
                 {0, {0xE0, 0x00, 0x40}}, {0, {0xD0, 0x10}}, {0, on(60)}, {400, off(60)}})}),
     {{60, 400}}},
    {"HighestNoteOfSeveralTracks",
     smf(1, MS_TICKS,
         {track({{0, MS_TEMPO}}), track({{0, on(48)}, {1000, off(48)}}),
          track({{0, on(67)}, {500, off(67)}, {0, on(72)}, {500, off(72)}})}),
     {{67, 500}, {72, 500}}},
    {"LowerNoteCutWhereAHigherStartsAndHeardAgainAfter",
     smf(0, MS_TICKS,
         {track({{0, MS_TEMPO}, {0, on(60)}, {200, on(64, 1)}, {300, off(64, 1)}, {500, off(60)}})}),
     {{60, 200}, {64, 300}, {60, 500}}},
    {"LowerNoteStartingUnderAHigherOneIsNotHeard",
     smf(0, MS_TICKS, {track({{0, MS_TEMPO}, {0, on(72)}, {100, on(60)}, {100, off(60)}, {100, off(72)}})}),
     {{72, 300}}},
    {"SameKeyAgainIsANewNote",
     smf(0, MS_TICKS, {track({{0, MS_TEMPO}, {0, on(60)}, {200, off(60)}, {0, on(60)}, {200, off(60)}})}),
     {{60, 200}, {60, 200}}},
    {"SecondNoteOnOfASoundingKeyEndsTheFirst",
     smf(0, MS_TICKS, {track({{0, MS_TEMPO}, {0, on(60)}, {200, on(60)}, {200, off(60)}})}),
     {{60, 200}, {60, 200}}},
    {"NoteStillOnEndsWithItsTrack", smf(0, MS_TICKS, {track({{0, MS_TEMPO}, {0, on(60)}, {750, {0xFF, 0x2F, 0x00}}}, false)}),
     {{60, 750}}},
    {"PercussionIsLeftOut",
     smf(0, MS_TICKS, {track({{0, MS_TEMPO}, {0, on(81, 9)}, {0, on(60)}, {300, off(60)}, {0, off(81, 9)}})}),
     {{60, 300}}},
    {"PitchesMoveByOctavesIntoRange",
     smf(0, MS_TICKS,
         {track({{0, MS_TEMPO}, {0, on(9)}, {100, off(9)}, {0, on(127)}, {100, off(127)}, {0, on(21)}, {100, off(21)},
                 {0, on(120)}, {100, off(120)}, {0, on(0)}, {100, off(0)}})}),
     {{21, 100}, {115, 100}, {21, 100}, {120, 100}, {24, 100}}},
    {"LongNotesAndRestsAreSplit",
     smf(0, MS_TICKS, {track({{0, MS_TEMPO}, {40000, on(60)}, {70000, off(60)}})}),
     {{0, 32767}, {0, 7233}, {60, 32767}, {60, 32767}, {60, 4466}}},
    // A third of a millisecond a tick: three notes of a tick each. Rounding
    // each boundary gives 0, 0, 1, 1 (the first and last notes vanish, the
    // total stays 1 ms); rounding each length would give 0 ms in all.
    {"EachBoundaryRoundedFromExactTime",
     smf(0, 3,
         {track({{0, tempo(1000)}, {0, on(60)}, {1, off(60)}, {0, on(62)}, {1, off(62)}, {0, on(64)}, {1, off(64)}})}),
     {{62, 1}}},
    {"NoDriftOverManyShortNotes",  // 1/3 ms a tick, notes of 2 ticks: 2/3 ms each
     smf(0, 3,
         {track({{0, tempo(1000)}, {0, on(60)}, {2, off(60)}, {0, on(62)}, {2, off(62)}, {0, on(64)}, {2, off(64)}})}),
     {{60, 1}, {64, 1}}},
    {"SmpteDivision",  // 25 frames a second, 40 ticks a frame: a millisecond a tick
     smf(0, 0xE728, {track({{0, on(60)}, {480, off(60)}})}), {{60, 480}}},
    {"SmpteDropFrameDivision",  // 29.97 frames a second, 1 tick a frame
     smf(0, 0xE301, {track({{0, on(60)}, {30, off(60)}})}), {{60, 1001}}},
    {"UnknownChunksAreSkipped",
     [] {
         Bytes f = smf(0, MS_TICKS, {});
         // The header was written for no tracks; the unknown chunk does not count as one, so the
         // number is 1.
         f[11] = 1;
         // An unknown name, a length of 3 and three data bytes: the reader has to use the length
         // to step over them and find the track behind.
         Bytes junk = {'X', 'Y', 'Z', 'W', 0, 0, 0, 3, 1, 2, 3};
         f.insert(f.end(), junk.begin(), junk.end());
         Bytes t = track({{0, MS_TEMPO}, {0, on(60)}, {10, off(60)}});
         f.insert(f.end(), t.begin(), t.end());
         return f;
     }(),
     {{60, 10}}},
};

// Used by the TEST_P cases; the plain TESTs of the same suite name do not derive from it. Their
// names stay apart because the instantiation puts "Rules/" before these.
class MidiImportTest : public ::testing::TestWithParam<ImportCase> {};

TEST_P(MidiImportTest, GivesTheMelody) { EXPECT_EQ(import(GetParam().file), GetParam().steps); }

// Runs the streaming reader twice, from memory and then three bytes at a time, and compares both
// with the table rather than with each other. A failure in the second part alone points to the
// handling of short reads.
TEST_P(MidiImportTest, StreamingGivesTheSameMelody) {
    Melody melody;
    std::string error;
    ASSERT_TRUE(stream(GetParam().file, melody, error)) << error;
    EXPECT_EQ(melody.steps, GetParam().steps);
    TrickleBytes trickle(GetParam().file);
    Melody again;
    ASSERT_TRUE(read_midi_melody(trickle, 6000, again, error)) << error;
    EXPECT_EQ(again.steps, GetParam().steps);
}

INSTANTIATE_TEST_SUITE_P(Rules, MidiImportTest, ::testing::ValuesIn(import_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// 7000 notes of 100 ms follow one another without a gap, so there are no rests among the steps and
// the count found equals the number of notes.
TEST(MidiImportTest, MoreThanTheLimitKeepsTheFirstAndCountsAll) {
    // The last four bytes hold the place of the chunk length, which is filled in once the events
    // are there.
    Bytes t = {'M', 'T', 'r', 'k', 0, 0, 0, 0};
    auto add = [&](uint32_t delta, const Bytes& e) {
        put_varlen(t, delta);
        t.insert(t.end(), e.begin(), e.end());
    };
    add(0, MS_TEMPO);
    for (int i = 0; i < 7000; ++i) {
        // Neighbouring notes differ in pitch, and the pitch shows which note of the sequence a
        // step came from.
        add(0, on(static_cast<uint8_t>(60 + i % 12)));
        add(100, off(static_cast<uint8_t>(60 + i % 12)));
    }
    add(0, {0xFF, 0x2F, 0x00});
    // The chunk's name and length field, 8 bytes, are not part of the length. The events come to 7
    // + 7000 * 8 + 4 = 56011 bytes, so the length bytes become 00 00 DA CB.
    const uint32_t length = static_cast<uint32_t>(t.size() - 8);
    for (int i = 0; i < 4; ++i) t[4 + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
    Bytes file = smf(0, MS_TICKS, {});
    file[11] = 1;
    file.insert(file.end(), t.begin(), t.end());

    MidiMusic music;
    std::string error;
    ASSERT_TRUE(read_midi(file, music, error)) << error;
    Melody melody = melody_line(music, 6000);
    ASSERT_EQ(melody.steps.size(), 6000u);
    EXPECT_EQ(melody.steps_found, 7000u);
    // The last step kept is note 5999, counted from 0: 5999 % 12 is 11, so its pitch is 71. This
    // shows that the first 6000 were kept and not the last.
    EXPECT_EQ(melody.steps[5999], (MelodyStep{static_cast<int16_t>(60 + 5999 % 12), 100}));
    Melody streamed;
    ASSERT_TRUE(stream(file, streamed, error)) << error;
    EXPECT_EQ(streamed.steps, melody.steps);
    EXPECT_EQ(streamed.steps_found, 7000u);
}

// Tracks read side by side: notes of several tracks at the same ticks, a
// tempo change in a later track, zero-length notes, a key struck again in
// another track, percussion, notes left open at a track's end.
TEST(MidiImportTest, StreamingOfManyTracksGivesTheSameMelody) {
    // Tick 300 carries a tempo change in the first track and another in the third, so the result
    // depends on the order in which equal ticks are merged. Key 62 is struck twice at tick 100,
    // key 64 starts and ends there, and 72 starts at tick 310 where its track ends. In the last
    // track key 67 sounds on two channels and is released on one.
    std::vector<Bytes> tracks = {
        track({{0, tempo(500'000)}, {300, tempo(250'000)}, {0, {0xFF, 0x01, 0x01, 'x'}}}),
        track({{0, on(60)}, {100, on(64)}, {0, off(64)}, {100, off(60)}, {50, on(67)}, {200, off(67)}}),
        track({{100, on(62)}, {0, on(62)}, {200, off(62)}, {0, tempo(1'000'000)}, {10, on(72)}}, true),
        track({{0, on(35, 9)}, {500, off(35, 9)}, {0, on(67)}, {0, on(67, 1)}, {100, off(67)}}),
    };
    // Written by hand because smf takes an initializer list and the tracks are in a vector: format
    // 1, four tracks, 100 ticks a quarter.
    Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 4, 0, 100};
    for (const Bytes& t : tracks) file.insert(file.end(), t.begin(), t.end());
    MidiMusic music;
    std::string error;
    ASSERT_TRUE(read_midi(file, music, error)) << error;
    const Melody melody = melody_line(music, 6000);
    // The whole-file result is the reference for the streamed one; without this check two empty
    // melodies would pass as equal.
    ASSERT_FALSE(melody.steps.empty());
    Melody streamed;
    ASSERT_TRUE(stream(file, streamed, error)) << error;
    EXPECT_EQ(streamed.steps, melody.steps);
    EXPECT_EQ(streamed.steps_found, melody.steps_found);
    EXPECT_EQ(streamed.percussion_left_out, melody.percussion_left_out);
}

// Such a file is read successfully: the steps are empty, without even a rest for its 100 ticks,
// and percussion_left_out tells the caller why.
TEST(MidiImportTest, OnlyPercussionIsNoNotes) {
    MidiMusic music;
    std::string error;
    const Bytes file = smf(0, MS_TICKS, {track({{0, on(38, 9)}, {100, off(38, 9)}})});
    ASSERT_TRUE(read_midi(file, music, error));
    Melody melody = melody_line(music, 6000);
    EXPECT_TRUE(melody.steps.empty());
    EXPECT_TRUE(melody.percussion_left_out);
    Melody streamed;
    ASSERT_TRUE(stream(file, streamed, error));
    EXPECT_TRUE(streamed.steps.empty());
    EXPECT_TRUE(streamed.percussion_left_out);
}

struct BadCase {
    const char* name;
    Bytes file;
    // Compared as the full text, so rewording a reader's message means changing the table too.
    const char* error;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

// The header cut short has 13 of its 14 bytes. The five-byte delta has the continuation bit set in
// its first four bytes, one byte more than a delta may have. The meta event claims 16 bytes where
// one is left. The sysex case is the counterpart of the import case in which running status goes
// on past a meta event: after a sysex event the same kind of data pair is refused.
const BadCase bad_cases[] = {
    {"Empty", {}, "not a MIDI file"},
    {"Text", Bytes{' ', '6', '0', ' ', '4', '8', '0', '\n', ' ', '6', '2', ' ', '4', '8', '0', '\n'}, "not a MIDI file"},
    {"RiffWave", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 0, 0, 0, 0}, "not a MIDI file"},
    {"HeaderCutShort", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 3}, "not a MIDI file"},
    {"TrackMissing",
     [] {
         Bytes f = smf(0, MS_TICKS, {});
         f[11] = 1;  // one track said, none there
         return f;
     }(),
     "bad MIDI file: cut short"},
    {"TrackLongerThanTheFile",
     [] {
         Bytes f = smf(0, MS_TICKS, {track({{0, on(60)}, {10, off(60)}})});
         // Takes away FF 2F 00 while the track's length still counts them, so it is the file that
         // ends early and not the events within the track.
         f.erase(f.end() - 3, f.end());
         return f;
     }(),
     "bad MIDI file: cut short"},
    {"EventCutShort", smf(0, MS_TICKS, {track({{0, {0x90, 60}}}, false)}), "bad MIDI file: a track ends inside an event"},
    {"DataByteWithoutStatus", smf(0, MS_TICKS, {track({{0, {60, 100}}})}),
     "bad MIDI file: a data byte where an event should start"},
    {"SysexEndsRunningStatus", smf(0, MS_TICKS, {track({{0, on(60)}, {0, {0xF0, 0x01, 0xF7}}, {10, {60, 0}}})}),
     "bad MIDI file: a data byte where an event should start"},
    {"StatusByteInsideAnEvent", smf(0, MS_TICKS, {track({{0, {0x90, 60, 0x80}}})}),
     "bad MIDI file: a status byte inside an event"},
    {"DeltaOfFiveBytes", smf(0, MS_TICKS, {raw_track({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 100})}),
     "bad MIDI file: a track ends inside an event"},
    {"MetaEventLongerThanItsTrack", smf(0, MS_TICKS, {raw_track({0x00, 0xFF, 0x01, 0x10, 'a'})}),
     "bad MIDI file: a track ends inside an event"},
    {"Format2", smf(2, MS_TICKS, {track({{0, on(60)}, {10, off(60)}})}),
     "MIDI format 2 (independent patterns) is not supported"},
    {"ZeroDivision", smf(0, 0, {track({{0, on(60)}, {10, off(60)}})}), "bad MIDI file: a zero division"},
};

class MidiBadFileTest : public ::testing::TestWithParam<BadCase> {};

// Both readers must refuse the file with the same words. The streaming one gets a string of its
// own, so a message left by the first reader cannot satisfy the second check.
TEST_P(MidiBadFileTest, IsRefusedWithAReason) {
    MidiMusic music;
    std::string error;
    EXPECT_FALSE(read_midi(GetParam().file, music, error));
    EXPECT_EQ(error, GetParam().error);
    Melody melody;
    std::string streamed;
    EXPECT_FALSE(stream(GetParam().file, melody, streamed));
    EXPECT_EQ(streamed, GetParam().error);
}

// A file that cannot be read to its end (an I/O error) is refused so.
TEST(MidiImportTest, StreamingOfAnUnreadableFileSaysSo) {
    class Failing : public ByteSource {
    public:
        explicit Failing(const Bytes& bytes) : bytes_(bytes) {}
        // Reports the full size although reading stops at 20, so the reader cannot see the trouble
        // coming from the size.
        uint64_t size() const override { return bytes_.size(); }
        int64_t read(uint64_t offset, uint8_t* out, std::size_t count) override {
            // The header takes 14 bytes and the track's name 4, so offset 20 lies in the middle of
            // the track's length field. A read reaching across it first gets a short count, and
            // the next one gets -1. The reader has to report this as unreadable, not as a file cut
            // short.
            if (offset >= 20) return -1;
            std::size_t n = std::min<std::size_t>(count, 20 - offset);
            std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), n, out);
            return static_cast<int64_t>(n);
        }

    private:
        const Bytes& bytes_;
    };
    const Bytes file = smf(0, MS_TICKS, {track({{0, MS_TEMPO}, {0, on(60)}, {480, off(60)}})});
    Failing bytes(file);
    Melody melody;
    std::string error;
    EXPECT_FALSE(read_midi_melody(bytes, 6000, melody, error));
    EXPECT_EQ(error, "cannot be read");
}

INSTANTIATE_TEST_SUITE_P(Files, MidiBadFileTest, ::testing::ValuesIn(bad_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// What the writer writes, the reader reads back as the same melody.
TEST(MidiImportTest, WrittenMelodyReadsBack) {
    // Each note is start, length and pitch. The gaps are deliberate: 720 to 960 and 1080 to 1200
    // must come back as rests of 240 and 120 ms. Pitches 120 and 21 must come back without an
    // octave shift.
    const std::vector<PlayedNote> notes = {{0, 480, 60}, {480, 240, 62}, {960, 0 + 120, 120}, {1200, 480, 21}};
    // The melody lasts 2000 ms but the last note ends at 1680, so the file has to carry the
    // silence after it for the final rest of 320 ms to be read back.
    Bytes file = write_melody_midi(notes, 2000, Meter{time_signature_for(1920)});
    EXPECT_EQ(import(file), (Steps{{60, 480}, {62, 240}, {0, 240}, {120, 120}, {0, 120}, {21, 480}, {0, 320}}));
}

struct SignatureCase {
    int32_t measure_ms;
    TimeSignature signature;
};

// A sixteenth is 120 ms. 1000 ms is 8.33 of them, rounded to 8 and reduced to 2/4; 1020 is 8.5 and
// goes up to 9/16; 2160 is 18, giving 9/8. Lengths that would round to none, such as 1 and 59,
// still give 1/16. Reduction stops at a denominator of 4, so 3840 is 8/4.
TEST(TimeSignatureTest, NearestWholeSixteenthsWithTheSmallestDenominator) {
    const SignatureCase cases[] = {
        {1920, {4, 4}}, {1440, {3, 4}}, {960, {2, 4}},   {480, {1, 4}},  {720, {3, 8}},  {240, {1, 8}},
        {600, {5, 16}}, {120, {1, 16}}, {1, {1, 16}},    {59, {1, 16}},  {180, {1, 8}},
        {1000, {2, 4}}, {1020, {9, 16}}, {1079, {9, 16}}, {3840, {8, 4}}, {2400, {5, 4}}, {2160, {9, 8}},
    };
    for (const SignatureCase& c : cases)
        EXPECT_EQ(time_signature_for(c.measure_ms), c.signature) << c.measure_ms << " ms";
}

}  // namespace
