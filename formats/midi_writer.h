// Writes a melody as a Standard MIDI File: format 0, one track, channel 1,
// a square-wave lead (General MIDI program 81, "Lead 1 (square)"), and the
// meter's tempo and time signature: as many ticks a quarter as the quarter
// lasts in whole milliseconds, and its exact length in microseconds as the
// tempo, so that a tick is a millisecond (within 0.1 % where the quarter is
// no whole number of them, with the notes on the ticks their times give) and
// notation programs count the bars where the score puts them. Note numbers
// are the pitches; silence between notes is a gap; the track ends at end_ms.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "formats/played_note.h"
#include "formats/song_meter.h"

constexpr uint8_t MIDI_SQUARE_LEAD_PROGRAM = 80;  // GM 81, counted from 0 on the wire
constexpr uint8_t MIDI_NOTE_VELOCITY = 100;

// Notes in order of start, none overlapping the next; end_ms at or after the
// end of the last. Rests (pitch 0) and notes of no length are left out. Delta times up to 0x0FFFFFFF ms (74 hours) fit.
std::vector<uint8_t> write_melody_midi(std::span<const PlayedNote> notes, uint32_t end_ms, const Meter& meter);
