// The ABC reader, as the import takes a tune: one case per construct, the
// refusals with their lines, and the file read as a stream (a few bytes at a
// time, large tunes, long lines, repeats and parts that play it many times).
#include "formats/abc_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "formats/melody_line.h"
#include "tests/abc_steps.h"

namespace {

using abc_test::HEAD;
using abc_test::Steps;
using abc_test::steps;

// The tune read from memory, and once more with the text read 3 bytes at a
// time: both the same.
Steps steps_of(const std::string& text, std::optional<int> number = std::nullopt) {
    // Two separate results, so that the second read cannot pass by finding the notes of the first
    // still in place.
    AbcTune tune, trickled;
    AbcProblem problem;
    // ADD_FAILURE is used because the ASSERT macros return without a value and so cannot stand in
    // a function that returns Steps. The empty result then fails the caller's comparison too,
    // unless no steps were expected.
    if (!read_abc_tune(text, number, 10000, tune, problem)) {
        ADD_FAILURE() << "line " << problem.line << ": " << problem.message;
        return {};
    }
    // A field such as [Q:1/4=60] does not fit in a read of 3 bytes, so this pass succeeds only if
    // the reader carries its state from one read to the next. Every case that goes through this
    // helper is checked that way.
    MemoryBytes bytes({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    EXPECT_TRUE(read_abc_tune(bytes, number, 10000, trickled, problem, 3));
    EXPECT_EQ(steps(trickled.melody), steps(tune.melody));
    return steps(tune.melody);
}

// The text is a whole file, with its own X: and K: lines or with HEAD in front. A step is a pitch
// and its milliseconds; 60 is the note C, 0 a rest.
struct Case {
    const char* name;
    std::string text;
    Steps expected;
};

class AbcReading : public ::testing::TestWithParam<Case> {};

TEST_P(AbcReading, PlaysTheFirstVoice) {
    const Case& c = GetParam();
    EXPECT_EQ(steps_of(c.text), c.expected);
}

// HEAD gives quarter notes of 500 ms. Lengths follow from rounding each note's end and not its
// length, so the sums stay exact: (3CDE ends at 333, 667 and 1000, which gives 333, 334, 333.
// C<<<D shares 1000 ms as 1:15, and with a start at 3000 the first note ends at 3062.5, rounded to
// 3063, hence 63 and 937. Neighbouring rests join into one step: z2 x is 1500, while the spacer y
// adds nothing. Ties join as well: ^F4-|F2 is one step of 3000, and the next F is natural again.
INSTANTIATE_TEST_SUITE_P(
    Constructs, AbcReading,
    ::testing::Values(
        Case{"PitchesAndOctaves", HEAD + "K:C\nC c C, c' z A,,|\n", {{60, 500}, {72, 500}, {48, 500}, {84, 500}, {0, 500}, {45, 500}}},
        Case{"PitchesBeyondTheKeysKeepTheirNames", HEAD + "K:C\nc''''' d'''''' ^f'''''' C,,,,,, B,,,,,,,,|\n",
             {{120, 500}, {110, 500}, {114, 500}, {24, 500}, {23, 500}}},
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
        Case{"AccidentalsLastTheBarInEveryOctave", HEAD + "K:C\n^F F f =F | F _B B __B ^^c|^C D c d|\n",
             {{66, 500}, {66, 500}, {78, 500}, {65, 500}, {65, 500}, {70, 500}, {70, 500}, {69, 500}, {74, 500},
              {61, 500}, {62, 500}, {73, 500}, {74, 500}}},
        Case{"AccidentalsInTheirOctaveOnly", HEAD + "%%propagate-accidentals octave\nK:C\n^C C c =c ^c|C\n",
             {{61, 500}, {61, 500}, {72, 500}, {72, 500}, {73, 500}, {60, 500}}},
        Case{"AccidentalsForTheirNoteAlone", HEAD + "I:propagate-accidentals not % per note\nK:D\n^C C =F F f|\n",
             {{61, 500}, {61, 500}, {65, 500}, {66, 500}, {78, 500}}},
        Case{"AccidentalsReachChangedInTheBody", HEAD + "K:C\n^C c [I:propagate-accidentals octave] ^C c|\n"
                                                     "%%propagate-accidentals not\n^C C|\n%%propagate-accidentals pitch\n_E e|\n",
             {{61, 500}, {73, 500}, {61, 500}, {72, 500}, {61, 500}, {60, 500}, {63, 500}, {75, 500}}},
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
        Case{"OverlaysBelongToOtherVoices", HEAD + "K:C\nC2 D2 & E4 [K:G] F | F|C (&D|E&F|G&) A|\nB & c|\nd (&e&f&) g|\n",
             {{60, 1000}, {62, 1000}, {65, 500}, {60, 500}, {62, 500}, {64, 500}, {69, 500}, {71, 500}, {74, 500},
              {76, 500}, {79, 500}}},
        Case{"Transposition", HEAD + "K:C\n%%MIDI transpose -2\nC|[K:C transpose=1] C|\nK:C treble-8\nC|\nK:C clef=treble\nC|\n",
             {{58, 500}, {59, 500}, {47, 500}, {47, 500}}},
        Case{"PercussionChannelIsLeftOut", HEAD + "K:C\nC|\n%%MIDI channel 10\nD|\n%%MIDI channel 1\nE|\n",
             {{60, 500}, {0, 500}, {64, 500}}},
        Case{"FieldsContinuedCommentsLineEndsAndAByteOrderMark",
             "\xEF\xBB\xBFX:1\r\nT:a long \\\r\ntitle\r\nL:1/4 % the unit\r\nK:C\r\nC D % two notes\r\n", {{60, 500}, {62, 500}}},
        Case{"DirectionsOfSlursAndTiesAndParenthesesInChords", HEAD + "K:C\n(,C D) ('E-,E) [C(E)G]|\n",
             {{60, 500}, {62, 500}, {64, 1000}, {67, 500}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The file header and the free text between the tunes must not disturb the search. With no number
// the first tune is taken, here X:3, and with 7 the one that carries that number, not the seventh
// in the file.
TEST(AbcTunes, TheFirstOrTheNumberedOne) {
    const std::string file = "% a file header\n\nX:3\nL:1/4\nK:C\nC|\n\nfree text\n\nX:7\nL:1/4\nK:C\nD|\n";
    EXPECT_EQ(steps_of(file), (Steps{{60, 500}}));
    EXPECT_EQ(steps_of(file, 7), (Steps{{62, 500}}));
    AbcTune tune;
    AbcProblem problem;
    EXPECT_FALSE(read_abc_tune(file, 5, 6000, tune, problem));
    EXPECT_EQ(problem.line, 0);
    EXPECT_EQ(problem.message, "no tune X:5 (the file has X:3, 7)");
    EXPECT_FALSE(read_abc_tune("just words\n", std::nullopt, 6000, tune, problem));
    EXPECT_EQ(problem.message, "no tune in the file (no X: line)");
}

TEST(AbcTunes, OfManyTheLastAndTheFirstHundredNumbersNamed) {
    std::string file;
    // The note is picked by x % 7, so neighbouring tunes differ in pitch and a search that lands
    // one tune off is noticed. The sum runs from the left, so the char is appended to a string and
    // is not added to a pointer.
    for (int x = 1; x <= 20000; ++x) file += "X:" + std::to_string(x) + "\nL:1/4\nK:C\n" + "CDEFGAB"[x % 7] + "|\n\n";
    // In the order of the letters CDEFGAB above, so the same index gives the pitch expected.
    constexpr int PITCH[7] = {60, 62, 64, 65, 67, 69, 71};
    // 20000 % 7 is 1, so the last tune plays D (62); 19999 % 7 is 0, so the one before it plays C
    // (60). With no Q: field the default tempo gives 500 ms.
    EXPECT_EQ(steps_of(file, 20000), (Steps{{PITCH[20000 % 7], 500}}));
    EXPECT_EQ(steps_of(file, 19999), (Steps{{PITCH[19999 % 7], 500}}));
    AbcTune tune;
    AbcProblem problem;
    // The numbers start at 1, so 0 is in no tune and the whole file has to be searched before the
    // refusal.
    EXPECT_FALSE(read_abc_tune(file, 0, 6000, tune, problem));
    std::string first;
    // Only the first hundred numbers are named, and the total follows them, so the message stays
    // short however many tunes the file holds.
    for (int x = 1; x <= 100; ++x) first += (x > 1 ? ", " : "") + std::to_string(x);
    EXPECT_EQ(problem.message, "no tune X:0 (the file has X:" + first + ", ... (20000 tunes in all))");
}

TEST(AbcTunes, NumberTitleAndBar) {
    AbcTune tune;
    AbcProblem problem;
    ASSERT_TRUE(read_abc_tune("X:12\nT:First\nT:Second\nM:3/4\nQ:1/4=100\nK:C\nC|\n", std::nullopt, 6000, tune, problem));
    EXPECT_EQ(tune.number, 12);
    EXPECT_EQ(tune.title, "First");
    // At 100 quarters a minute a quarter lasts 600 ms, and a bar of 3/4 holds three of them.
    EXPECT_EQ(tune.bar_ms, 1800);
    // The same tune object is read into again, so the 1800 of the first read must not survive:
    // without a meter there is no bar length, which is given as 0.
    ASSERT_TRUE(read_abc_tune("X:1\nM:none\nK:C\nC|\n", std::nullopt, 6000, tune, problem));
    EXPECT_EQ(tune.bar_ms, 0);
}

// The line counts from 1 at the top of the text, HEAD included; 0 means that the problem has no
// line of its own.
struct Refusal {
    const char* name;
    std::string text;
    int line;
    const char* message;
    std::string voice = {};  // the voice asked for
};

class AbcRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(AbcRefusal, SaysWhatAndWhere) {
    const Refusal& r = GetParam();
    AbcTune tune;
    AbcProblem problem;
    // The form of the call that can also ask for a voice; the other tests pass only a number and a
    // limit of steps.
    EXPECT_FALSE(read_abc_tune(r.text, AbcRequest{std::nullopt, r.voice, 6000}, tune, problem));
    EXPECT_EQ(problem.line, r.line);
    EXPECT_EQ(problem.message, r.message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AbcRefusal,
    ::testing::Values(Refusal{"Microtone", HEAD + "K:C\nC D|\nE ^/F|\n", 8, "microtones are not supported"},
                      Refusal{"FractionalAccidental", HEAD + "K:C\n_3/4B|\n", 7, "microtones are not supported"},
                      Refusal{"Macro", HEAD + "m:~n2=(3o/n/m/\nK:C\nC|\n", 6, "macros (m:) are not supported"},
                      Refusal{"EndingWithText", HEAD + "K:C\nC :|[\"last time\" D|\n", 7,
                              "an ending with a text label is not supported"},
                      Refusal{"UnknownCharacter", HEAD + "K:C\nC # D|\n", 7, "'#' is not understood here"},
                      Refusal{"NoKey", "X:1\nT:t\nL:1/4\n", 1, "the tune has no K: field"},
                      Refusal{"MusicBeforeTheKey", "X:1\nL:1/4\nC D\nK:C\n", 3, "music before the K: field"},
                      Refusal{"KeyBeyondSevenSharps", HEAD + "K:G#\nC|\n", 6, "the key K:G# needs more than 7 sharps or flats"},
                      Refusal{"UnclosedChord", HEAD + "K:C\n[CEG|\n", 7, "a chord is not closed with ]"},
                      Refusal{"UnclosedGraceNotes", HEAD + "K:C\n{gC D|\n", 7, "grace notes are not closed with }"},
                      Refusal{"BadTempo", "X:1\nQ:1/4=fast\nK:C\nC|\n", 2, "the tempo Q:1/4=fast is not understood"},
                      Refusal{"FieldOfMoreThanAMegabyte", HEAD + "K:C\nC|\nw:" + std::string(1 << 20, 'a') + " b\nD|\n", 8,
                              "fields of more than a megabyte are not supported"},
                      Refusal{"InlineFieldOfMoreThanAMegabyte", HEAD + "K:C\nC [K:C" + std::string(1 << 20, ' ') + "] D|\n", 7,
                              "fields of more than a megabyte are not supported"},
                      Refusal{"ErrorAfterManyNotes", HEAD + "K:C\n" + std::string(5000, 'C') + "\n# D|\n", 8,
                              "'#' is not understood here"},
                      Refusal{"NoSuchVoice", "X:1\nL:1/4\nV:T1\nV:B1\nK:C\n[V:T1] C|\n[V:B2] D|\n", 0,
                              "no voice V:S (the tune has V:T1, B1, B2)", "S"},
                      Refusal{"NoVoiceInATuneWithoutVoices", HEAD + "K:C\nC|\n", 0, "no voice V:S (the tune has no V: fields)", "S"}),
    [](const auto& info) { return std::string(info.param.name); });

// A tune of `notes` notes of many pitches and lengths, with bars, chords
// and a tempo change now and then, as lines of `per_line` notes.
std::string long_tune(int notes, int per_line) {
    // Twelve entries against bar lines every eight notes, so the pattern meets the bars at
    // changing places. None is a rest or a tie, so each entry gives one step and the steps can be
    // counted from the notes.
    static const char* const NOTES[] = {"C", "D/", "E/", "F", "[GB]", "A2", "B", "c", "[dF]", "e/", "f3/2", "g//"};
    std::string tune = HEAD + "K:D\n";
    for (int n = 0; n < notes; ++n) {
        // Each note depends on n alone, so for the same per_line a shorter tune is the beginning
        // of a longer one, up to the closing bar line. The comparison of their first steps rests
        // on this.
        tune += NOTES[n % 12];
        if (n % 8 == 7) tune += " | ";
        // The tempo alternates: after note 999 it falls to 90, after note 1999 it returns to 120,
        // and so on. Steps kept from the wrong place would show in their lengths.
        if (n % 1000 == 999) tune += n % 2000 == 999 ? "[Q:1/4=90]" : "[Q:1/4=120]";
        // per_line must not be 0. A value above the number of notes, such as 1 << 30, never gets
        // here and leaves all the music on one line.
        if (n % per_line == per_line - 1) tune += "\n";
    }
    return tune + "|]\n";
}

Melody melody_of(const std::string& text, std::size_t max_steps = 6000) {
    AbcTune tune;
    AbcProblem problem;
    // A refusal is reported with its line but does not stop the test; the caller then goes on with
    // whatever the melody holds.
    EXPECT_TRUE(read_abc_tune(text, std::nullopt, max_steps, tune, problem)) << problem.line << ": " << problem.message;
    return tune.melody;
}

// A large tune keeps the first notes that the short start of it has, and
// counts all the rest, on short lines and on one long line alike.
TEST(AbcStream, ALargeTuneKeepsTheFirstNotesOfASmallOne) {
    // 6100 notes are just over the limit of 6000 steps, so even the small tune is cut, and both
    // tunes are compared over a full set of kept steps.
    const Melody small = melody_of(long_tune(6100, 16));
    ASSERT_EQ(small.steps.size(), 6000u);
    EXPECT_GT(small.steps_found, 6000u);
    // The second value puts 100000 notes on a single line of about a quarter of a million
    // characters.
    for (int per_line : {16, 1 << 30}) {
        const Melody large = melody_of(long_tune(100000, per_line));
        EXPECT_EQ(steps(large), steps(small)) << per_line << " notes a line";
        EXPECT_GT(large.steps_found, 6000u) << per_line << " notes a line";
    }
}

// Repeats, endings and parts played by reading their text again give what
// the tune written out gives, far beyond the steps kept.
TEST(AbcStream, RepeatsAndPartsPlayAsTheTuneWrittenOut) {
    // Each bar sets its own key, C and G in turn, so its F is natural or sharp whatever was played
    // before it. Text that is played again therefore has to sound the same as its written copy.
    auto bars = [](const char* notes, int count) {
        std::string out;
        for (int k = 0; k < count; ++k) out += std::string(k % 2 ? "[K:G] " : "[K:C] ") + notes + " |";
        return out + "\n";
    };
    const std::string a = bars("C D E F", 10), b = bars("G A/ B/ c2", 8);
    // The tie joins the two chords over the bar line, so the second ending is just two steps: one
    // of six quarters at the chord's top note, and the rest.
    const std::string first = bars("d e f g", 2), second = bars("[ce]4-", 1) + "[ce]2 z2 |\n";
    // Part A is its ten bars twice. Part B is its eight bars with the first ending, then again
    // with the second. The order line plays the pair 60 times.
    const std::string played = HEAD + "P:(AB)60\nK:C\nP:A\n|:" + a + ":|\nP:B\n|:" + b + "[1 " + first + ":|[2 " + second + "|]\n";
    std::string written = HEAD + "K:C\n";
    // One round with the repeats and endings unrolled by hand, in the order in which the parts
    // above must play.
    for (int k = 0; k < 60; ++k) written += a + a + b + first + b + second;
    const Melody expected = melody_of(written), got = melody_of(played);
    // A round has 154 steps, so the limit of 6000 falls in the 39th round, inside the second pass
    // of part B. The cut is thus made in the middle of a repeat.
    ASSERT_EQ(expected.steps.size(), 6000u);
    EXPECT_EQ(steps(got), steps(expected));
    EXPECT_GT(got.steps_found, 6000u);
    // Played to the end, the same as written out.
    const Melody all_written = melody_of(written, 10000), all_played = melody_of(played, 10000);
    EXPECT_EQ(steps(all_played), steps(all_written));
    // Per round, part A gives 40 steps twice, part B 32 twice, and the endings 8 and 2: 154, or
    // 9240 in 60 rounds. That is under the limit of 10000, so here nothing is cut.
    EXPECT_EQ(all_played.steps_found, 60u * (2 * 40 + 2 * 32 + 8 + 2));
}

// Parts that play on and on over text that holds hardly a note: refused,
// in a bounded time, before their steps are complete.
TEST(AbcStream, PartsThatPlayForTooLongAreRefused) {
    // The nested counts multiply: 10 * 10 * 10 * 9 plays part A 9000 times after B.
    std::string tune = HEAD + "P:B((((A)10)10)10)9\nK:C\nP:B\nC|\nP:A\n";
    // About 40 KB of comment lines in part A, which add no step but have to be passed over each
    // time the part is played: some 365 MB in all.
    for (int k = 0; k < 200; ++k) tune += "% " + std::string(200, '-') + "\n";
    // Rests join, so 9000 of them make only some 140 steps. The limit of 6000 steps is never
    // reached and cannot be what ends the reading.
    tune += "z|\n";
    AbcTune read;
    AbcProblem problem;
    EXPECT_FALSE(read_abc_tune(tune, std::nullopt, 6000, read, problem));
    // The refusal names the line where the tune starts, not the P: line, which is the sixth.
    EXPECT_EQ(problem.line, 1);
    EXPECT_EQ(problem.message, "its repeats and parts play for too long to work out");
    // Played a hundred times, the same part is read.
    tune.replace(tune.find("((((A)10)10)10)9"), 16, "(A)100");
    // A hundred rests of 500 ms make 50000 ms. A step holds at most 32767, so the joined rest is
    // given as two steps, 32767 and 17233.
    EXPECT_EQ(steps(melody_of(tune)), (Steps{{60, 500}, {0, 32767}, {0, 50000 - 32767}}));
}

// A file that cannot be read to its end (an I/O error) is refused so.
TEST(AbcStream, AnUnreadableFileSaysSo) {
    // A source that reports its full size but fails from byte 30 on, as a file on a bad disk
    // might. The error therefore comes after a good start and cannot be taken for the end of the
    // file.
    class Failing : public ByteSource {
    public:
        explicit Failing(const std::string& text) : text_(text) {}
        uint64_t size() const override { return text_.size(); }
        int64_t read(uint64_t offset, uint8_t* out, std::size_t count) override {
            if (offset >= 30) return -1;
            // A read that crosses byte 30 is cut short and still succeeds; only the next one
            // fails. With reads of 8 bytes from the start, the one at 24 returns 6 bytes and the
            // one at 30 returns -1.
            const std::size_t n = std::min<std::size_t>(count, 30 - offset);
            std::copy_n(text_.begin() + static_cast<std::ptrdiff_t>(offset), n, out);
            return static_cast<int64_t>(n);
        }

    private:
        // Only a reference is kept, so the string has to outlive the source; the test declares it
        // first.
        const std::string& text_;
    };
    // The text has to run past byte 30, or the failure would not be met.
    const std::string text = HEAD + "K:C\nC D E F|\n";
    Failing bytes(text);
    AbcTune tune;
    AbcProblem problem;
    EXPECT_FALSE(read_abc_tune(bytes, std::nullopt, 6000, tune, problem, 8));
    // The read error belongs to the file and not to a place in the tune, so the line is 0.
    EXPECT_EQ(problem.line, 0);
    EXPECT_EQ(problem.message, "cannot be read");
}

}  // namespace
