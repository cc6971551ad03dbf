// The melody line of a MIDI file (formats/melody_line.h) read as a stream:
// the tracks are walked side by side in order of time, so that memory holds
// what sounds and the steps kept, never the file or its notes. The result
// is the one that read_midi and melody_line give for the same bytes; a file
// they refuse is refused with the same reason, and a file that cannot be
// read says "cannot be read".
#pragma once

#include <cstddef>
#include <string>

#include "formats/melody_line.h"
#include "formats/midi_events.h"

bool read_midi_melody(ByteSource& bytes, std::size_t max_steps, Melody& melody, std::string& error);
