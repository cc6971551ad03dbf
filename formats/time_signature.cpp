/*
 * Rounds a measure's length to whole sixteenths and counts it in the largest of quarters, eighths
 * or sixteenths that divides it evenly.
 */
#include "formats/time_signature.h"

#include <algorithm>

TimeSignature time_signature_for(int32_t measure_ms) {
    constexpr int32_t SIXTEENTH_MS = QUARTER_NOTE_MS / 4;
    // Halves round up; zero or negative lengths become one sixteenth, so the numerator is never 0.
    int32_t sixteenths = std::max<int32_t>(1, (std::max<int32_t>(measure_ms, 0) + SIXTEENTH_MS / 2) / SIXTEENTH_MS);
    sixteenths = std::min<int32_t>(sixteenths, 255);  // what the numerator byte holds
    // 1440 ms is 12 sixteenths, so 3/4; 720 ms is 6, so 3/8.
    if (sixteenths % 4 == 0) return {static_cast<uint8_t>(sixteenths / 4), 4};
    if (sixteenths % 2 == 0) return {static_cast<uint8_t>(sixteenths / 2), 8};
    return {static_cast<uint8_t>(sixteenths), 16};
}
