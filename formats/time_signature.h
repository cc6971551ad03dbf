// The time signature that a measure length in milliseconds stands for, with
// a quarter note of 480 ms (a whole note of 1920 ms, as the song's standard
// lengths have it).
//
// The rule: the measure is rounded to the nearest whole number of
// sixteenths (120 ms; halves round up, and at least one sixteenth), then
// written with the smallest denominator of 4, 8 and 16 that gives a whole
// numerator. 1920 ms is 4/4, 1440 ms 3/4, 720 ms 3/8, 600 ms 5/16,
// 1000 ms (about 8 sixteenths) 2/4, 3840 ms 8/4.
#pragma once

#include <cstdint>

struct TimeSignature {
    uint8_t numerator;
    uint8_t denominator;  // 4, 8 or 16

    bool operator==(const TimeSignature&) const = default;
};

constexpr int32_t QUARTER_NOTE_MS = 480;

TimeSignature time_signature_for(int32_t measure_ms);
