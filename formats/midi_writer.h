// Writes a melody as a Standard MIDI File: format 0, one track, channel 1,
// a square-wave lead (General MIDI program 81, "Lead 1 (square)"), and the
// quarter note of the time signature: 480 ticks a quarter at 480 000 us a
// quarter, so that one tick is one millisecond and notation programs count
// the bars where the measure puts them. Note numbers are the pitches; silence
// between notes is a gap; the track ends at end_ms.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "formats/played_note.h"
#include "formats/time_signature.h"

constexpr uint16_t MIDI_TICKS_PER_QUARTER = QUARTER_NOTE_MS;
constexpr uint32_t MIDI_US_PER_QUARTER = QUARTER_NOTE_MS * 1000;
constexpr uint8_t MIDI_SQUARE_LEAD_PROGRAM = 80;  // GM 81, counted from 0 on the wire
constexpr uint8_t MIDI_NOTE_VELOCITY = 100;

// Notes in order of start, none overlapping the next; end_ms at or after the
// end of the last. Rests (pitch 0) and notes of no length are left out. Delta times up to 0x0FFFFFFF ms (74 hours) fit.
std::vector<uint8_t> write_melody_midi(std::span<const PlayedNote> notes, uint32_t end_ms, TimeSignature signature);
