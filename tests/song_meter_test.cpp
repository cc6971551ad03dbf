// The beat and the meter found from a melody's lengths, or given.
#include "formats/song_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Notes of the given lengths in quarters at `bpm`, each boundary rounded to
// the millisecond from its exact time (as an import makes them).
std::vector<PlayedNote> at_tempo(double bpm, const std::vector<double>& quarters, int times = 8) {
    std::vector<PlayedNote> out;
    double at = 0;
    for (int pass = 0; pass < times; ++pass)
        for (double q : quarters) {
            const uint32_t start = static_cast<uint32_t>(std::lround(at * 60000 / bpm));
            const uint32_t end = static_cast<uint32_t>(std::lround((at + q) * 60000 / bpm));
            out.push_back({start, end - start, 60, static_cast<uint16_t>(out.size())});
            at += q;
        }
    return out;
}

std::string text(const Meter& m) {
    std::string out = std::to_string(std::lround(m.tempo_bpm())) + " " + std::to_string(m.signature.numerator) + "/" +
                      std::to_string(m.signature.denominator);
    if (m.pickup_ms > 0) out += " after " + std::to_string(std::lround(2 * m.pickup_ms / m.quarter_ms)) + "/8";
    return out;
}

// Bars of a jig in 6/8 (a dotted quarter on each downbeat), after a pickup
// of an eighth, the last bar short by as much.
std::vector<double> jig_after_a_pickup() {
    std::vector<double> out = {0.5};
    for (int bar = 0; bar < 8; ++bar) out.insert(out.end(), {1.5, 0.5, 0.5, 0.5});
    out.back() = 0;
    out.pop_back();
    return out;
}

struct MeterCase {
    const char* name;
    std::vector<PlayedNote> steps;
    MeterGiven given;
    const char* expected;
};

MeterGiven measure(int32_t ms) { return {0, {0, 0}, ms, true}; }

class FindMeter : public ::testing::TestWithParam<MeterCase> {};

TEST_P(FindMeter, FromTheLengths) { EXPECT_EQ(text(find_meter(GetParam().steps, GetParam().given)), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, FindMeter,
    ::testing::Values(
        MeterCase{"TheSongsOwnQuarter", at_tempo(125, {1, 1, 0.5, 0.5, 1}), {}, "125 4/4"},
        MeterCase{"SixteenthsStayAt125", at_tempo(125, {0.25, 0.25, 0.25, 0.25}), {}, "125 4/4"},
        MeterCase{"ItsMeasureOfThree", at_tempo(125, {1, 1, 1}), measure(1440), "125 3/4"},
        MeterCase{"AWaltzAt120", at_tempo(120, {1, 1, 1, 2, 1, 3}), measure(1500), "120 3/4"},
        MeterCase{"AReelAt100WithoutAMeasure", at_tempo(100, {0.5, 0.5, 0.5, 0.5, 1, 0.5, 0.5}), {}, "100 4/4"},
        MeterCase{"AJigAt142InItsMeasure", at_tempo(142, {1, 0.5, 1, 0.5, 0.5, 0.5, 0.5, 1.5}), measure(1268), "142 6/8"},
        MeterCase{"AJigWithoutAMeasureIsCompound", at_tempo(142, {1, 0.5, 1, 0.5, 0.5, 0.5, 0.5, 1.5}), {}, "142 6/8"},
        MeterCase{"AJigAfterAPickup", at_tempo(142, jig_after_a_pickup(), 1), measure(1268), "142 6/8 after 1/8"},
        // Music that starts on the bar line has no pickup, nor has music
        // that no pickup puts on bar lines.
        MeterCase{"NoPickupWhereTheMusicStartsOnTheBar", at_tempo(125, {2, 1, 0.5, 0.5}), {}, "125 4/4"},
        MeterCase{"NoPickupForMusicOffTheEighths", at_tempo(125, {0.25, 1, 0.5, 0.5, 1, 0.75}), {}, "125 4/4"},
        // Eighths of 136 and 137 ms fit 219 and 221 a minute as well as 220;
        // over 16 bars only 220 keeps the notes on their beats.
        MeterCase{"ALongTuneAtItsExactTempo", at_tempo(220, {0.5}, 128), {}, "220 4/4"},
        MeterCase{"ASlipJigInNine", at_tempo(120, {1, 0.5, 1, 0.5, 1, 0.5}), measure(2250), "120 9/8"},
        MeterCase{"TripletsAmongQuarters", at_tempo(90, {1, 0.5, 0.5, 1.0 / 3, 1.0 / 3, 1.0 / 3, 1, 1, 1, 2}), measure(2667),
                  "90 4/4"},
        // Triplets everywhere are a compound meter at a quicker beat, the
        // three quick notes a pickup to the long ones.
        MeterCase{"TripletsEverywhere", at_tempo(90, {1.0 / 3, 1.0 / 3, 1.0 / 3, 1, 2}), measure(2667),
                  "135 12/8 after 3/8"},
        // 1000 ms is 4.17 eighths of the song's quarter: two quarters.
        MeterCase{"AMeasureOfNoWholeEighthsIsRounded", at_tempo(125, {1, 1, 1, 1}), measure(1000), "125 2/4"},
        MeterCase{"FiveEighths", at_tempo(125, {0.5, 0.5, 0.5, 0.5, 0.5}), measure(1200), "125 5/8"},
        MeterCase{"TheTempoGiven", at_tempo(125, {1, 1, 1, 1}), {100, {0, 0}, 2400, true}, "100 4/4"},
        MeterCase{"TheMeterGiven", at_tempo(125, {1, 1, 1, 1}), {0, {3, 8}, 1920, false}, "125 3/8"},
        MeterCase{"NothingToFindFrom", {}, {}, "125 4/4"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
