// A laid-out score as a MusicXML 3.1 partwise document: one part of one
// staff (treble or bass clef), 480 divisions a quarter (the score's units),
// the key (major or minor) and time signatures, a metronome mark of the
// meter's quarters a minute, ties, beams, tuplets (time modification and
// bracket), the accidentals that the key and the notes before in the bar do
// not already give, repeat barlines with their count, and a final barline.
#pragma once

#include <string>
#include <string_view>

#include "formats/score_layout.h"

// title: shown as the work's title (any bytes; what is not UTF-8 is
// replaced). software: the encoder named in the file.
std::string write_musicxml(const Score& score, std::string_view title, std::string_view software);

// Text as XML character data: the five special characters escaped, bytes
// that are not UTF-8 and control characters replaced.
std::string xml_text(std::string_view text);
