// R:hornpipe as abc2midi plays it (each case's lengths are what abc2midi
// 4.84 writes for the same text, at 480 ticks a quarter of 500 ms): a
// broken rhythm of one > or < is 2:1 until %%MIDI ratio says otherwise, and
// in common time two plain eighths from a beat are played as C>D.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "formats/abc_reader.h"
#include "formats/melody_line.h"

namespace {

using Steps = std::vector<std::pair<int, int>>;

// Both strings are ABC source that the test joins into one tune. The expected steps are pairs of
// pitch and milliseconds in playing order, where 60 is the note C and pitch 0 is a rest.
struct HornpipeCase {
    const char* name;
    std::string header;  // between X: and K:, beside Q:1/4=120
    std::string body;
    Steps expected;
};

class AbcHornpipe : public ::testing::TestWithParam<HornpipeCase> {};

TEST_P(AbcHornpipe, PlaysAsAbc2midiPlaysIt) {
    const HornpipeCase& c = GetParam();
    AbcTune tune;
    AbcProblem problem;
    // Q:1/4=120 makes a quarter last 500 ms, and so an eighth 250, in every case. ASSERT ends the
    // test here, so the steps of a tune that was refused are not compared.
    ASSERT_TRUE(read_abc_tune("X:1\n" + c.header + "\nQ:1/4=120\nK:C\n" + c.body + "\n", std::nullopt, 6000, tune,
                              problem))
        << problem.line << ": " << problem.message;
    Steps got;
    for (const MelodyStep& s : tune.melody.steps) got.emplace_back(s.pitch, s.length_ms);
    EXPECT_EQ(got, c.expected);
}

const std::string HP = "R:hornpipe\nM:4/4\nL:1/8";
// Two eighths fill 500 ms. At 2:1 the first takes two thirds, 333 ms, and the second the remaining
// 167, so the pair still ends on the beat.
const Steps SWUNG = {{60, 333}, {62, 167}, {64, 333}, {65, 167}};
// The same four notes unswung: a case that expects these checks that the rule stays off.
const Steps EVEN = {{60, 250}, {62, 250}, {64, 250}, {65, 250}};

// Whether a pair swings depends on where it starts. In OnlyFromABeat the rest fills 0 to 250 ms,
// so C starts off the beat and keeps 250, while D starts at 500 and swings with E. A ratio of 3 1
// splits the same 500 ms into 375 and 125, but only when it is set after the R: field; set before,
// it gives way to 2:1. The expected steps also pin that a later [R:reel] does not turn the swing
// off.
INSTANTIATE_TEST_SUITE_P(
    Cases, AbcHornpipe,
    ::testing::Values(
        HornpipeCase{"PairsOfEighthsSwing", HP, "CD EF|", SWUNG},
        HornpipeCase{"AReelDoesNot", "R:reel\nM:4/4\nL:1/8", "CD EF|", EVEN},
        HornpipeCase{"OnlyFromABeat", HP, "z CD EF GA z|",
                     {{0, 250}, {60, 250}, {62, 333}, {64, 167}, {65, 333}, {67, 167}, {69, 250}, {0, 250}}},
        HornpipeCase{"BeatsCountFromTheBarLine", HP, "C|DE FG|", {{60, 250}, {62, 333}, {64, 167}, {65, 333}, {67, 167}}},
        HornpipeCase{"InCommonTimeAndWithoutAMeter", "R:hornpipe\nM:C\nL:1/8", "CD EF|", SWUNG},
        HornpipeCase{"WithoutAMeter", "R:hornpipe\nL:1/8", "CD EF|", SWUNG},
        HornpipeCase{"NotInTwoFour", "R:hornpipe\nM:2/4\nL:1/8", "CD EF|", EVEN},
        HornpipeCase{"NotInCutTime", "R:hornpipe\nM:C|\nL:1/8", "CD EF|", EVEN},
        HornpipeCase{"NotInSixEight", "R:hornpipe\nM:6/8\nL:1/8", "CD EF|", EVEN},
        HornpipeCase{"TheHeadersMeterDecides", "R:hornpipe\nM:4/4\nL:1/8", "[M:2/4] CD EF|", SWUNG},
        HornpipeCase{"EighthsWrittenAsAFractionOfTheUnit", "R:hornpipe\nM:4/4\nL:1/4", "C/D/ E1/2F1/2|", SWUNG},
        HornpipeCase{"NotAsAMultipleOfAShorterUnit", "R:hornpipe\nM:4/4\nL:1/16", "C2D2 E2F2|", EVEN},
        HornpipeCase{"NotTwoHalves", HP, "C2/2D2/2 E2/2F2/2|", EVEN},
        HornpipeCase{"NoRestOrChordInThePair", HP, "Cz [DF]E|", {{60, 250}, {0, 250}, {65, 250}, {64, 250}}},
        HornpipeCase{"NotInATuplet", HP, "(3CDE FG|", {{60, 167}, {62, 166}, {64, 167}, {65, 333}, {67, 167}}},
        HornpipeCase{"BrokenRhythmIsTwoToOne", HP, "z C>D z z C<D z|",
                     {{0, 250}, {60, 333}, {62, 167}, {0, 500}, {60, 167}, {62, 333}, {0, 250}}},
        HornpipeCase{"FromABeatThePairSwingsOverABrokenRhythm", HP, "C<D E>>F|", SWUNG},
        HornpipeCase{"ALaterRatioHoldsForBoth", HP + "\n%%MIDI ratio 3 1", "CD z C>D z C<D|",
                     {{60, 375}, {62, 125}, {0, 250}, {60, 375}, {62, 125}, {0, 250}, {60, 375}, {62, 125}}},
        HornpipeCase{"AnEarlierRatioGivesWayToIt", "%%MIDI ratio 3 1\n" + HP, "CD z C>D z C<D|",
                     {{60, 333}, {62, 167}, {0, 250}, {60, 333}, {62, 167}, {0, 250}, {60, 333}, {62, 167}}},
        HornpipeCase{"FromTheFieldOnInTheBody", "M:4/4\nL:1/8", "CD EF|\nR:hornpipe\nCD EF|\n[R:reel] CD EF|",
                     {{60, 250}, {62, 250}, {64, 250}, {65, 250}, {60, 333}, {62, 167}, {64, 333}, {65, 167},
                      {60, 333}, {62, 167}, {64, 333}, {65, 167}}},
        HornpipeCase{"NamedAsAbc2midiKnowsIt", "R: Hornpipe, set\nM:4/4\nL:1/8", "CD EF|", SWUNG},
        HornpipeCase{"NotInCapitals", "R:HORNPIPE\nM:4/4\nL:1/8", "CD EF|", EVEN},
        HornpipeCase{"NotAfterAnotherWord", "R:slow hornpipe\nM:4/4\nL:1/8", "CD EF|", EVEN}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
