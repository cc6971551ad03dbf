// A laid-out score as an ABC tune (the 2.1 standard): X:, T:, M: the time
// signature, L:1/8, Q:1/4=125 (the measure's quarter of 480 ms), K: the key
// (and clef=bass where the score has a bass clef), then the bars, four a
// line (two where a bar is longer than a whole note), beamed notes written
// together, ties as -, accidentals where the key and the bar so far do not
// give them (in the note's octave, or, as abc2midi reads them, in any
// octave of its letter), and |: :| around a part played twice.
#pragma once

#include <string>
#include <string_view>

#include "formats/score_layout.h"

// ABC shows a repeated part with repeat bar lines only for two passes.
constexpr bool abc_can_repeat(uint16_t times) { return times == 2; }

// title: the T: field (line breaks and control characters left out).
std::string write_abc(const Score& score, std::string_view title);
