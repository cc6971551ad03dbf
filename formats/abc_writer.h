// A laid-out score as an ABC tune (the 2.1 standard): X:, T:, M: the time
// signature, L:1/8, Q:1/4= the meter's tempo in whole beats a minute, K:
// the key, major or minor (and clef=bass where the score has a bass clef),
// then the bars, as many a line as fit abcm2ps's line (a line of dense
// short notes filled up within a bar, so that none is stretched far), beamed notes
// written together, ties as -, tuplets as (3 or (p:q:r, accidentals where
// the key and the bar so far do not give them (in the note's octave, or,
// as abc2midi reads them, in any octave of its letter), and |: :| around a
// part played twice.
#pragma once

#include <string>
#include <string_view>

#include "formats/score_layout.h"

// ABC shows a repeated part with repeat bar lines only for two passes.
constexpr bool abc_can_repeat(uint16_t times) { return times == 2; }

// title: the T: field (line breaks and control characters left out).
std::string write_abc(const Score& score, std::string_view title);
