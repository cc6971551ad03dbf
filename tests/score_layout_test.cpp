// The melody as sheet music: note values from lengths, bars and ties,
// rounding to 128ths, beams, repeats as repeat barlines or written out, the
// key and the spelling of each pitch.
#include "formats/score_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/pitch_spelling.h"

namespace {

struct Step {
    int pitch;
    uint32_t ms;
    uint16_t entry;
};

// Steps one after another, each with the song note it came from.
std::vector<PlayedNote> played(std::initializer_list<Step> steps) {
    std::vector<PlayedNote> out;
    uint32_t at = 0;
    for (const Step& s : steps) {
        out.push_back({at, s.ms, static_cast<uint8_t>(s.pitch), s.entry});
        at += s.ms;
    }
    return out;
}

// Steps from consecutive song notes.
std::vector<PlayedNote> melody(std::initializer_list<std::pair<int, uint32_t>> notes) {
    std::vector<PlayedNote> out;
    uint32_t at = 0;
    uint16_t entry = 0;
    for (const auto& [pitch, ms] : notes) {
        out.push_back({at, ms, static_cast<uint8_t>(pitch), entry++});
        at += ms;
    }
    return out;
}

std::string name_of(const SpelledPitch& p) {
    std::string out(1, "CDEFGAB"[p.step]);
    if (p.alter > 0) out += '#';
    if (p.alter < 0) out += 'b';
    return out + std::to_string(p.octave);
}

// A score as text: "C4/4 D4/8. r/16 |", ~ for a tie to the next note, R a
// whole-bar rest, |: and :|N for repeats, 3[ ] around a triplet.
std::string describe(const Score& score) {
    static const char* const VALUES[] = {"128", "64", "32", "16", "8", "4", "2", "1", "B"};
    std::string out;
    for (const ScoreBar& bar : score.bars) {
        if (bar.repeat_start) out += "|: ";
        for (const ScoreNote& n : bar.notes) {
            if (n.whole_bar_rest) {
                out += "R ";
                continue;
            }
            if (n.tuplet.start) out += std::to_string(n.tuplet.actual) + "[";
            out += (n.pitch ? name_of(n.spelled) : "r") + "/" + VALUES[n.value.log2] + (n.value.dots ? "." : "");
            if (n.tuplet.stop) out += "]";
            out += n.tie_start ? "~ " : " ";
        }
        out += bar.repeat_times ? ":|" + std::to_string(bar.repeat_times) + " " : "| ";
    }
    return out.substr(0, out.size() - 1);
}

bool any_times(uint16_t) { return true; }
bool twice_only(uint16_t times) { return times == 2; }

Meter common{{4, 4}};

struct LayoutCase {
    const char* name;
    std::vector<PlayedNote> steps;
    Meter signature;
    const char* expected;
};

class Layout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layout, WritesTheBars) {
    const LayoutCase& c = GetParam();
    EXPECT_EQ(describe(lay_out_score(c.steps, c.signature, any_times)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Layout,
    ::testing::Values(
        LayoutCase{"QuartersAndTheLastBarFilled",
                   melody({{60, 480}, {62, 480}, {64, 480}, {65, 480}, {67, 480}}),
                   common, "C4/4 D4/4 E4/4 F4/4 | G4/4 r/2. |"},
        LayoutCase{"DottedValuesAndATieOverTheBarLine", melody({{60, 1440}, {62, 960}}), common,
                   "C4/2. D4/4~ | D4/4 r/2. |"},
        LayoutCase{"LongNoteOverThreeBarsInWholeNotes", melody({{60, 480}, {62, 3840}}), common,
                   "C4/4 D4/2.~ | D4/1~ | D4/4 r/2. |"},
        LayoutCase{"LengthNoValueFitsBecomesTiedValues", melody({{60, 105}, {62, 375}}), common,
                   // 105 ms = 7 128ths: a dotted 32nd and a 128th; the rest
                   // of the beat 25: a dotted eighth and a 128th.
                   "C4/32.~ C4/128 D4/8.~ D4/128 r/2. |"},
        LayoutCase{"RoundedAtEachBoundaryWithoutDrift", melody({{60, 100}, {62, 100}, {64, 100}, {65, 1620}}), common,
                   // 0, 100, 200, 300 ms are 0, 7, 13, 20 128ths (halves up).
                   "C4/32.~ C4/128 D4/32. E4/32.~ E4/128 F4/2.~ F4/16. |"},
        LayoutCase{"TripletEighths", melody({{60, 160}, {62, 160}, {64, 160}, {65, 1440}}), common,
                   "3[C4/8 D4/8 E4/8] F4/2. |"},
        LayoutCase{"TripletQuartersAndAQuarterWithAnEighth",
                   melody({{60, 320}, {62, 320}, {64, 320}, {65, 320}, {67, 160}, {69, 480}}), common,
                   "3[C4/4 D4/4 E4/4] 3[F4/4 G4/8] A4/4 |"},
        LayoutCase{"QuintupletSixteenths", melody({{60, 96}, {62, 96}, {64, 96}, {65, 96}, {67, 96}, {69, 1440}}), common,
                   "5[C4/16 D4/16 E4/16 F4/16 G4/16] A4/2. |"},
        LayoutCase{"NoteOverATripletsEdgeIsTied", melody({{60, 160}, {62, 160}, {64, 320}, {65, 160}, {67, 1120}}),
                   common, "3[C4/8 D4/8 E4/8]~ 3[E4/8 F4/8 G4/8]~ G4/2 |"},
        LayoutCase{"TheMetersOwnQuarter", melody({{60, 211}, {62, 212}, {64, 211}, {65, 634}}), Meter{{3, 8}, 60000.0 / 142},
                   "C4/8 D4/8 E4/8 | F4/4. |"},
        LayoutCase{"APickupIsAShortFirstBar", melody({{62, 480}, {64, 1920}, {65, 960}, {67, 480}}),
                   Meter{{4, 4}, QUARTER_NOTE_MS, QUARTER_NOTE_MS}, "D4/4 | E4/1 | F4/2 G4/4 r/4 |"},
        // In compound time the beats stay in sight: whole beats from a beat,
        // a note off the beat tied at the next one.
        LayoutCase{"CompoundTimeByItsBeats", melody({{60, 1200}, {62, 240}, {64, 1440}, {65, 240}, {67, 720}, {69, 480}}),
                   Meter{{6, 8}}, "C4/4.~ C4/4 D4/8 | E4/2. | F4/8 G4/4~ G4/8 A4/4 |"},
        LayoutCase{"NoteRoundingToNothingIsLeftOut", melody({{60, 7}, {62, 473}, {64, 1440}}), common,
                   "D4/4 E4/2. |"},
        LayoutCase{"WholeBarRest", melody({{0, 1920}, {60, 480}, {0, 100}, {0, 380}}), common, "R | C4/4 r/2. |"},
        LayoutCase{"ThreeFourAndAnEmptyEnd", melody({{60, 480}, {62, 480}, {64, 480}, {65, 480}}), Meter{{3, 4}},
                   "C4/4 D4/4 E4/4 | F4/4 r/2 |"},
        LayoutCase{"BreveFillsAnEightFourBar", melody({{60, 3840}}), Meter{{8, 4}}, "C4/B |"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LayoutBeams, GroupBeatsOfTheTimeSignature) {
    auto beams = [](const Score& s) {
        std::string out;
        for (const ScoreBar& b : s.bars)
            for (const ScoreNote& n : b.notes) out += "-[=]"[static_cast<int>(n.beam)];
        return out;
    };
    // Eighths in 4/4: pairs; in 6/8: threes; sixteenths: four to a beat; a
    // rest or a quarter breaks the group.
    EXPECT_EQ(beams(lay_out_score(melody({{60, 240}, {62, 240}, {64, 240}, {65, 240}, {67, 960}}), common, any_times)),
              "[][]-");
    EXPECT_EQ(beams(lay_out_score(melody({{60, 240}, {62, 240}, {64, 240}, {65, 240}, {67, 240}, {69, 240}}),
                                  Meter{{6, 8}}, any_times)),
              "[=][=]");
    EXPECT_EQ(beams(lay_out_score(melody({{60, 120}, {62, 120}, {64, 120}, {65, 120}, {67, 240}, {0, 240}, {69, 960}}),
                                  common, any_times)),
              "[==]---");
}

TEST(LayoutRepeats, WholeBarsGetRepeatBarlinesOthersAreWrittenOut) {
    // Four quarters played twice (the song's notes 0..3, its mark at 4),
    // then a whole note: one bar between repeat barlines.
    const auto whole_bar = played({{60, 480, 0}, {62, 480, 1}, {64, 480, 2}, {65, 480, 3},
                                   {60, 480, 0}, {62, 480, 1}, {64, 480, 2}, {65, 480, 3}, {67, 1920, 5}});
    EXPECT_EQ(describe(lay_out_score(whole_bar, common, any_times)), "|: C4/4 D4/4 E4/4 F4/4 :|2 G4/1 |");

    // Three times: repeat barlines for MusicXML, written out where only
    // two passes can be shown (ABC).
    const auto three_times = played({{60, 1920, 0}, {60, 1920, 0}, {60, 1920, 0}, {62, 1920, 2}});
    EXPECT_EQ(describe(lay_out_score(three_times, common, any_times)), "|: C4/1 :|3 D4/1 |");
    EXPECT_EQ(describe(lay_out_score(three_times, common, twice_only)), "C4/1 | C4/1 | C4/1 | D4/1 |");

    // Three quarters repeated: not whole bars, so written out as played.
    const auto part_bar = played({{60, 480, 0}, {62, 480, 1}, {64, 480, 2}, {60, 480, 0}, {62, 480, 1}, {64, 480, 2},
                                  {65, 960, 4}});
    EXPECT_EQ(describe(lay_out_score(part_bar, common, any_times)), "C4/4 D4/4 E4/4 C4/4 | D4/4 E4/4 F4/2 |");

    // A bar's length that starts off the bar line: written out too.
    const auto off_the_line = played({{67, 480, 0}, {60, 1920, 1}, {60, 1920, 1}, {62, 1440, 3}});
    EXPECT_EQ(describe(lay_out_score(off_the_line, common, any_times)), "G4/4 C4/2.~ | C4/4 C4/2.~ | C4/4 D4/2. |");

    // Two repeated bars back to back, and a single note repeated.
    const auto back_to_back = played({{60, 1920, 0}, {60, 1920, 0}, {62, 1920, 2}, {62, 1920, 2}, {62, 1920, 2}});
    EXPECT_EQ(describe(lay_out_score(back_to_back, common, any_times)), "|: C4/1 :|2 |: D4/1 :|3");
}

TEST(PitchSpelling, KeyFitsTheNotesWithFewestAccidentalsOnATie) {
    auto key_of = [](std::initializer_list<int> pcs) {
        std::array<uint64_t, 12> d{};
        for (int pc : pcs) d[pc] += 10;
        return key_for_durations(d);
    };
    EXPECT_EQ(key_of({0, 2, 4, 5, 7, 9, 11}), 0);
    EXPECT_EQ(key_of({7, 9, 11, 0, 2, 4, 6}), 1);
    EXPECT_EQ(key_of({5, 7, 9, 10, 0, 2, 4}), -1);
    EXPECT_EQ(key_of({3, 5, 7, 8, 10, 0, 2}), -3);
    EXPECT_EQ(key_of({6, 8, 10, 11, 1, 3, 5}), 6);
    EXPECT_EQ(key_of({0, 2, 4, 7, 9}), 0);  // pentatonic: C, G and F fit, C has no accidentals
    EXPECT_EQ(key_of({}), 0);
}

struct SpellCase {
    int pitch, previous, fifths;
    const char* expected;
};

class Spelling : public ::testing::TestWithParam<SpellCase> {};

TEST_P(Spelling, SharpsGoingUpFlatsGoingDownOrTheKeys) {
    const SpellCase& c = GetParam();
    EXPECT_EQ(name_of(spell_pitch(static_cast<uint8_t>(c.pitch), static_cast<uint8_t>(c.previous), static_cast<int8_t>(c.fifths))),
              c.expected)
        << c.pitch << " after " << c.previous << " in " << c.fifths;
}

INSTANTIATE_TEST_SUITE_P(Cases, Spelling,
                         ::testing::Values(SpellCase{61, 60, 0, "C#4"}, SpellCase{61, 62, 0, "Db4"},
                                           SpellCase{61, 0, 0, "C#4"}, SpellCase{61, 61, -1, "Db4"},
                                           SpellCase{70, 69, 0, "A#4"}, SpellCase{70, 72, 0, "Bb4"},
                                           SpellCase{70, 0, -1, "Bb4"}, SpellCase{66, 67, 1, "F#4"},
                                           // B natural in F and F natural in G, never Cb or E#.
                                           SpellCase{71, 70, -1, "B4"}, SpellCase{71, 72, -1, "B4"},
                                           SpellCase{65, 64, 1, "F4"}, SpellCase{65, 67, 1, "F4"},
                                           // The key's own spelling far from C: E# and Cb.
                                           SpellCase{65, 0, 6, "E#4"}, SpellCase{59, 0, -6, "Cb4"},
                                           SpellCase{60, 0, 6, "C4"}, SpellCase{21, 0, 0, "A0"},
                                           SpellCase{120, 119, 0, "C9"}));

TEST(PitchSpelling, EverySpellingSoundsItsPitch) {
    for (int fifths = -6; fifths <= 6; ++fifths)
        for (int pitch = 21; pitch <= 120; ++pitch)
            for (int previous : {0, pitch - 1, pitch + 1, pitch}) {
                const SpelledPitch s = spell_pitch(static_cast<uint8_t>(pitch), static_cast<uint8_t>(previous),
                                                   static_cast<int8_t>(fifths));
                ASSERT_EQ(spelled_midi(s), pitch) << name_of(s) << " in " << fifths;
                ASSERT_GE(s.alter, -1);
                ASSERT_LE(s.alter, 1);
            }
}

TEST(LayoutKeyAndClef, FromTheMelody) {
    const Score in_d = lay_out_score(melody({{62, 480}, {64, 480}, {66, 480}, {67, 480}, {69, 480}, {71, 480}, {73, 480}}),
                                     common, any_times);
    EXPECT_EQ(in_d.fifths, 2);
    EXPECT_EQ(name_of(in_d.bars[0].notes[2].spelled), "F#4");
    EXPECT_FALSE(in_d.bass_clef);
    const Score low = lay_out_score(melody({{43, 480}, {45, 480}, {47, 480}, {60, 480}}), common, any_times);
    EXPECT_TRUE(low.bass_clef);
}

}  // namespace
