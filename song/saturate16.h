// Saturating 16-bit arithmetic for the song's signed 16-bit values, which
// the keys can push to the ends of their range: a sum that does not fit
// stops at INT16_MIN or INT16_MAX instead of wrapping.
#pragma once

#include <cstdint>

constexpr int16_t saturate16(int32_t value) {
    return value > INT16_MAX ? INT16_MAX : value < INT16_MIN ? INT16_MIN : static_cast<int16_t>(value);
}
