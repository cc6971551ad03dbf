// Reads a Standard MIDI File (format 0 or 1) into the notes it sounds, with
// their times exact: running status, meta and system exclusive events,
// tempo changes in any track (the tempo map applies to all tracks), a
// note-on of velocity 0 as a note-off, ticks per quarter or SMPTE frames as
// the division, unknown chunks skipped.
//
// A note is open from its note-on to the next note-off of the same key and
// channel in the same track; a second note-on of a sounding key ends the
// note before it. Notes still open when their track ends end there.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Exact time in units of 1 / MidiMusic::units_per_ms milliseconds.
using MidiTime = __int128;

struct MidiNote {
    MidiTime start;
    MidiTime end;  // > start
    uint8_t key;
    uint8_t channel;  // 0..15; 9 is General MIDI's percussion
};

struct MidiMusic {
    std::vector<MidiNote> notes;  // in order of start
    MidiTime end = 0;             // where the last track ends
    MidiTime units_per_ms = 1;
};

// False with a short reason in error ("not a MIDI file", ...) when the bytes
// are not a file this reads. The whole music in memory: for files of any
// size the import reads the melody line as a stream instead
// (formats/midi_melody_reader.h), with the same result.
bool read_midi(std::span<const uint8_t> bytes, MidiMusic& music, std::string& error);

// The time units of an SMPTE division (high bit set): exact time per tick
// and per millisecond.
void midi_smpte_units(uint32_t division, MidiTime& units_per_tick, MidiTime& units_per_ms);
