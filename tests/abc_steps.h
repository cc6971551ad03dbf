// What the ABC reader tests compare: a melody as the (pitch, ms) of each
// step, and the header of their tunes.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "formats/melody_line.h"

namespace abc_test {

// (pitch, ms) of each step, rests 0.
using Steps = std::vector<std::pair<int, int>>;

// A quarter of 500 ms, a unit of a quarter.
inline const std::string HEAD = "X:1\nT:test\nM:4/4\nL:1/4\nQ:1/4=120\n";

inline Steps steps(const Melody& melody) {
    Steps out;
    for (const MelodyStep& step : melody.steps) out.emplace_back(step.pitch, step.length_ms);
    return out;
}

}  // namespace abc_test
