// The ABC reader through the melody line, as the import takes a tune: one
// case per construct, and the refusals with their lines.
#include "transfer/abc_reader.h"

#include <gtest/gtest.h>

#include <utility>
#include <string>
#include <vector>

#include "transfer/melody_line.h"

namespace {

// (pitch, ms) of each step, rests 0.
using Steps = std::vector<std::pair<int, int>>;

// A quarter of 500 ms, a unit of a quarter.
const std::string HEAD = "X:1\nT:test\nM:4/4\nL:1/4\nQ:1/4=120\n";

// Turns ABC text into the flat list that the tables compare: the reader fills a tune, melody_line
// reduces its music to steps, and pitch and length are kept from each step. Without a number the
// first tune in the text is taken. Text that is refused fails the running test with the reader's
// own line and message.
Steps steps_of(const std::string& text, std::optional<int> number = std::nullopt) {
    AbcTune tune;
    AbcProblem problem;
    if (!read_abc_tune(text, number, tune, problem)) {
        ADD_FAILURE() << "line " << problem.line << ": " << problem.message;
        // ADD_FAILURE does not leave the function, so an empty list is returned here. A caller
        // that expects notes then reports a second mismatch, which follows from the refusal
        // printed before it.
        return {};
    }
    Steps out;
    // Repeated notes stay separate entries while tied ones are a single entry: in HEAD's tempo "C
    // C" would be {60, 500} twice, but C2-C2 is one {60, 2000}.
    for (const MelodyStep& step : melody_line(tune.music, 10000).steps) out.emplace_back(step.pitch, step.length_ms);
    return out;
}

// One row of the reading table. The name becomes part of the test's name, so it has to be unique
// within the table and may hold only letters, digits and underscores.
struct Case {
    const char* name;
    std::string text;
    // Neighbouring rests are expected as one step: "z2 x y C" begins with {0, 1500}, which is 1000
    // ms for z2 and 500 for x, while y takes no time.
    Steps expected;
};

// Needs no set-up of its own. The class exists to carry the parameter and to tie the TEST_P below
// to the table that is instantiated for it.
class AbcReading : public ::testing::TestWithParam<Case> {};

TEST_P(AbcReading, PlaysTheFirstVoice) {
    const Case& c = GetParam();
    // Whole lists are compared, so a missing, extra or reordered step fails as surely as a wrong
    // pitch or length.
    EXPECT_EQ(steps_of(c.text), c.expected);
}

// Rows that start with HEAD count 500 ms to the unit; the others set their own header to test
// defaults and tempo forms. Where a length is no whole number of milliseconds, the expected values
// come from rounding the running end times, so errors never add up: a triplet over 1000 ms ends at
// 333, 667 and 1000, which gives 333, 334, 333. Likewise C<<<D splits 1000 ms into 62.5 and 937.5,
// written as 63 and 937. In the tempo "1/8 1/8=60" the two beats together last one second, so an
// eighth is 500 ms.
INSTANTIATE_TEST_SUITE_P(
    Constructs, AbcReading,
    ::testing::Values(
        Case{"PitchesAndOctaves", HEAD + "K:C\nC c C, c' z A,,|\n", {{60, 500}, {72, 500}, {48, 500}, {84, 500}, {0, 500}, {45, 500}}},
        Case{"Lengths", HEAD + "K:C\nC2 D/ E/ F3/2 G// A3/4 B/4|\n",
             {{60, 1000}, {62, 250}, {64, 250}, {65, 750}, {67, 125}, {69, 375}, {71, 125}}},
        Case{"DefaultUnitIsAnEighthFromThreeFourUp", "X:1\nM:3/4\nQ:1/4=120\nK:C\nC D|\n", {{60, 250}, {62, 250}}},
        Case{"DefaultUnitIsASixteenthBelowThreeFour", "X:1\nM:2/4\nQ:1/4=120\nK:C\nC D|\n", {{60, 125}, {62, 125}}},
        Case{"DefaultTempoIs120Quarters", "X:1\nL:1/4\nK:C\nC|\n", {{60, 500}}},
        Case{"TempoOfOldIsQuarters", "X:1\nL:1/8\nQ:60\nK:C\nC|\n", {{60, 500}}},
        Case{"TempoWithTextAndBeatsAddedUp", "X:1\nL:1/8\nQ:\"Allegro\" 1/8 1/8=60 ca.\nK:C\nC|\n", {{60, 500}}},
        Case{"TempoChangeInTheBody", HEAD + "K:C\nC [Q:1/4=60] C|\nQ:1/2=120\nC|\n", {{60, 500}, {60, 1000}, {60, 250}}},
        Case{"KeySignatures", HEAD + "K:G\nF c|\nK:Dm\nB E|\nK:Ador\nF c|\nK:Bb\nE B|\nK:F#\nE|\n",
             {{66, 500}, {72, 500}, {70, 500}, {64, 500}, {66, 500}, {72, 500}, {63, 500}, {70, 500}, {65, 500}}},
        Case{"ExplicitAndAddedKeyAccidentals", HEAD + "K:D exp ^f _b\nf c B|\nK:Dphr ^F\nF E|\nK:C^f^c\nf c|\n",
             {{78, 500}, {72, 500}, {70, 500}, {66, 500}, {63, 500}, {78, 500}, {73, 500}}},
        Case{"HighlandPipesAndNoKey", HEAD + "K:HP\nf c g|\nK:none\nF B|\n",
             {{78, 500}, {73, 500}, {79, 500}, {65, 500}, {71, 500}}},
        Case{"AccidentalsLastTheBarForTheirOctave", HEAD + "K:C\n^F F f =F | F _B B __B ^^c|\n",
             {{66, 500}, {66, 500}, {77, 500}, {65, 500}, {65, 500}, {70, 500}, {70, 500}, {69, 500}, {74, 500}}},
        Case{"TiesAndTheAccidentalCarriedOverTheBar", HEAD + "K:C\nC2-C2|^F4-|F2 F2|[CE]-[CE]|\n",
             {{60, 2000}, {66, 3000}, {65, 1000}, {64, 1000}}},
        Case{"BrokenRhythm", HEAD + "K:C\nC>D C<D C>>D C<<<D|\n",
             {{60, 750}, {62, 250}, {60, 250}, {62, 750}, {60, 875}, {62, 125}, {60, 63}, {62, 937}}},
        Case{"BrokenRhythmRatio", HEAD + "%%MIDI ratio 2 1\nK:C\nC>D|\n", {{60, 667}, {62, 333}}},
        Case{"Tuplets", HEAD + "K:C\n(3CDE (3:2:2F G A (5CDEFG|\n",
             {{60, 333}, {62, 334}, {64, 333}, {65, 333}, {67, 334}, {69, 500},
              // (5 in simple time: five in the time of two.
              {60, 200}, {62, 200}, {64, 200}, {65, 200}, {67, 200}}},
        Case{"TupletsInCompoundTime", "X:1\nM:6/8\nL:1/8\nQ:1/4=120\nK:C\n(5CDEFG|\n",
             {{60, 150}, {62, 150}, {64, 150}, {65, 150}, {67, 150}}},
        Case{"ChordsGiveTheirTopNoteForTheFirstNotesLength", HEAD + "K:C\n[CEG] [C2E] [c/e/g/]2 [EC]|\n",
             {{67, 500}, {64, 1000}, {79, 500}, {64, 500}}},
        Case{"RepeatsAndEndings", HEAD + "K:C\n|: C D :| E [1 F :|2 G |]\n",
             {{60, 500}, {62, 500}, {60, 500}, {62, 500}, {64, 500}, {65, 500}, {64, 500}, {67, 500}}},
        Case{"RepeatWithoutStartGoesBackToThePreviousOne", HEAD + "K:C\nC D :| E F :|\n",
             {{60, 500}, {62, 500}, {60, 500}, {62, 500}, {64, 500}, {65, 500}, {64, 500}, {65, 500}}},
        Case{"DoubleRepeat", HEAD + "K:C\nC :: D :|\n", {{60, 500}, {60, 500}, {62, 500}, {62, 500}}},
        Case{"EndingListsAndEndingsClosedByRepeats", HEAD + "K:C\n|: C [1,3 D :| [2 E :| [4 F |] G|\n",
             {{60, 500}, {62, 500}, {60, 500}, {64, 500}, {60, 500}, {62, 500}, {60, 500}, {65, 500}, {67, 500}}},
        Case{"ThirdEndingAfterASecondClosedByARepeat", HEAD + "K:C\n|: C |1 D :|2 E :|3 F ||\n",
             {{60, 500}, {62, 500}, {60, 500}, {64, 500}, {60, 500}, {65, 500}}},
        Case{"PartsInTheHeadersOrder", "X:1\nL:1/4\nP:A(BA)2\nK:C\nP:A\nC|\nP:B\nD|\n",
             {{60, 500}, {62, 500}, {60, 500}, {62, 500}, {60, 500}}},
        Case{"PartLabelWithoutOrderPlaysAsWritten", "X:1\nL:1/4\nP:March\nK:C\nP:A\nC|\nP:B\nD|\n", {{60, 500}, {62, 500}}},
        Case{"GraceNotesDecorationsChordSymbolsSlursLeftOut",
             HEAD + "K:C\n{g}C !trill!D .E ~F | \"Am\"(A TB) u\"^text\"c!p! +fermata+d|\n",
             {{60, 500}, {62, 500}, {64, 500}, {65, 500}, {69, 500}, {71, 500}, {72, 500}, {74, 500}}},
        Case{"RestsBarRestsAndSpacers", HEAD + "K:C\nz2 x y C | Z2 | C|\n", {{0, 1500}, {60, 500}, {0, 4000}, {60, 500}}},
        Case{"FirstVoiceOnlyAndItsOwnFields", HEAD + "K:C\nV:1\nC D|\nV:2\nK:G\nc d|\nV:1\nF|\n",
             {{60, 500}, {62, 500}, {65, 500}}},
        Case{"AVoiceForTheLayoutOnlyIsNotTheFirst", HEAD + "K:C\nV:S\n%%staffscale 0.8\nV:1\nC D|\nV:S\nE|\n",
             {{60, 500}, {62, 500}}},
        Case{"InlineVoiceChange", HEAD + "K:C\n[V:1] C D | [V:2] E F | [V:1] G|\n", {{60, 500}, {62, 500}, {67, 500}}},
        Case{"OverlayWithinABarSoundsAsAChord", HEAD + "K:C\nC2 D2 & E4 | F|\n", {{64, 2000}, {65, 500}}},
        Case{"Transposition", HEAD + "K:C\n%%MIDI transpose -2\nC|[K:C transpose=1] C|\nK:C treble-8\nC|\nK:C clef=treble\nC|\n",
             {{58, 500}, {59, 500}, {47, 500}, {47, 500}}},
        Case{"PercussionChannelIsLeftOut", HEAD + "K:C\nC|\n%%MIDI channel 10\nD|\n%%MIDI channel 1\nE|\n",
             {{60, 500}, {0, 500}, {64, 500}}},
        Case{"FieldsContinuedCommentsLineEndsAndAByteOrderMark",
             "\xEF\xBB\xBFX:1\r\nT:a long \\\r\ntitle\r\nL:1/4 % the unit\r\nK:C\r\nC D % two notes\r\n", {{60, 500}, {62, 500}}},
        Case{"DirectionsOfSlursAndTiesAndParenthesesInChords", HEAD + "K:C\n(,C D) ('E-,E) [C(E)G]|\n",
             {{60, 500}, {62, 500}, {64, 1000}, {67, 500}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The text puts a file header before the first tune and free text between the two, set off by
// blank lines, so finding a tune also means passing over what belongs to none.
TEST(AbcTunes, TheFirstOrTheNumberedOne) {
    const std::string file = "% a file header\n\nX:3\nL:1/4\nK:C\nC|\n\nfree text\n\nX:7\nL:1/4\nK:C\nD|\n";
    EXPECT_EQ(steps_of(file), (Steps{{60, 500}}));
    // The number is matched against the X: field and is not a position: 7 selects the second tune
    // here.
    EXPECT_EQ(steps_of(file, 7), (Steps{{62, 500}}));
    AbcTune tune;
    AbcProblem problem;
    EXPECT_FALSE(read_abc_tune(file, 5, tune, problem));
    // No single line is to blame when a numbered tune is absent, so the line is 0, and the message
    // lists the numbers that could have been asked for.
    EXPECT_EQ(problem.line, 0);
    EXPECT_EQ(problem.message, "no tune X:5 (the file has X:3, 7)");
    EXPECT_FALSE(read_abc_tune("just words\n", std::nullopt, tune, problem));
    EXPECT_EQ(problem.message, "no tune in the file (no X: line)");
}

TEST(AbcTunes, NumberTitleAndBar) {
    AbcTune tune;
    AbcProblem problem;
    // ASSERT rather than EXPECT, because the fields checked next mean something only after a
    // successful read.
    ASSERT_TRUE(read_abc_tune("X:12\nT:First\nT:Second\nM:3/4\nQ:1/4=100\nK:C\nC|\n", std::nullopt, tune, problem));
    EXPECT_EQ(tune.number, 12);
    EXPECT_EQ(tune.title, "First");
    // At 100 quarters a minute a quarter lasts 600 ms, and a 3/4 bar holds three of them: 1800.
    EXPECT_EQ(tune.bar_ms, 1800);
    // The same tune object is read into again, so the 0 expected below also shows that the 1800
    // from the previous read does not linger.
    ASSERT_TRUE(read_abc_tune("X:1\nM:none\nK:C\nC|\n", std::nullopt, tune, problem));
    EXPECT_EQ(tune.bar_ms, 0);
}

// One row of the refusal table; its name is used for the test's name under the same rules as in
// Case.
struct Refusal {
    const char* name;
    std::string text;
    int line;
    const char* message;
};

class AbcRefusal : public ::testing::TestWithParam<Refusal> {};

// Calls the reader directly, since steps_of would report the refusal itself as a failure. Line and
// message are both EXPECT checks, so one run shows every part that is wrong.
TEST_P(AbcRefusal, SaysWhatAndWhere) {
    const Refusal& r = GetParam();
    AbcTune tune;
    AbcProblem problem;
    EXPECT_FALSE(read_abc_tune(r.text, std::nullopt, tune, problem));
    EXPECT_EQ(problem.line, r.line);
    EXPECT_EQ(problem.message, r.message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AbcRefusal,
    ::testing::Values(Refusal{"Microtone", HEAD + "K:C\nC D|\nE ^/F|\n", 8, "microtones are not supported"},
                      Refusal{"FractionalAccidental", HEAD + "K:C\n_3/4B|\n", 7, "microtones are not supported"},
                      Refusal{"Macro", HEAD + "m:~n2=(3o/n/m/\nK:C\nC|\n", 6, "macros (m:) are not supported"},
                      Refusal{"OverlayAcrossBars", HEAD + "K:C\nC (&D|E&) F|\n", 7,
                              "a voice overlay across bar lines ((& ... &)) is not supported"},
                      Refusal{"EndingWithText", HEAD + "K:C\nC :|[\"last time\" D|\n", 7,
                              "an ending with a text label is not supported"},
                      Refusal{"UnknownCharacter", HEAD + "K:C\nC # D|\n", 7, "'#' is not understood here"},
                      Refusal{"NoKey", "X:1\nT:t\nL:1/4\n", 1, "the tune has no K: field"},
                      Refusal{"MusicBeforeTheKey", "X:1\nL:1/4\nC D\nK:C\n", 3, "music before the K: field"},
                      Refusal{"KeyBeyondSevenSharps", HEAD + "K:G#\nC|\n", 6, "the key K:G# needs more than 7 sharps or flats"},
                      Refusal{"UnclosedChord", HEAD + "K:C\n[CEG|\n", 7, "a chord is not closed with ]"},
                      Refusal{"UnclosedGraceNotes", HEAD + "K:C\n{gC D|\n", 7, "grace notes are not closed with }"},
                      Refusal{"BadTempo", "X:1\nQ:1/4=fast\nK:C\nC|\n", 2, "the tempo Q:1/4=fast is not understood"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
