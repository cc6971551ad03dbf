// The ABC import's voice, its parts played however often the order says,
// and reading that stops where the song is full.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "formats/abc_reader.h"
#include "formats/byte_source.h"
#include "formats/melody_line.h"
#include "tests/abc_steps.h"

namespace {

using abc_test::HEAD;
using abc_test::Steps;
using abc_test::steps;

AbcTune read(const std::string& text, const std::string& voice = "", std::size_t max_steps = 6000) {
    AbcTune tune;
    AbcProblem problem;
    EXPECT_TRUE(read_abc_tune(text, AbcRequest{std::nullopt, voice, max_steps}, tune, problem))
        << problem.line << ": " << problem.message;
    return tune;
}

struct VoiceCase {
    const char* name;
    std::string text;
    std::string asked;
    std::string voice;        // the voice read
    std::string passed_over;  // the voice that came first, where it was not read
    Steps expected;
};

class AbcVoice : public ::testing::TestWithParam<VoiceCase> {};

TEST_P(AbcVoice, IsTheOneAskedForOrTheFirstWithPitchedNotes) {
    const VoiceCase& c = GetParam();
    const AbcTune tune = read(c.text, c.asked);
    EXPECT_EQ(tune.voice, c.voice);
    EXPECT_EQ(tune.passed_over, c.passed_over);
    EXPECT_EQ(steps(tune.melody), c.expected);
}

const std::string DRUMS_FIRST = HEAD + "V:1\nV:2\nK:C\nV:1\n%%MIDI channel 10\nC D|C D|\nV:2\nz E|F G|\n";
const std::string TWO_VOICES = HEAD + "V:S name=\"Soprano\"\nV:A\nK:C\n[V:S] c d|\n[V:A] C D|\n[V:S] e|\n[V:A] E|\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, AbcVoice,
    ::testing::Values(
        VoiceCase{"FirstVoiceWithMusic", TWO_VOICES, "", "S", "", {{72, 500}, {74, 500}, {76, 500}}},
        VoiceCase{"AskedByItsName", TWO_VOICES, "A", "A", "", {{60, 500}, {62, 500}, {64, 500}}},
        VoiceCase{"AskedByItsNumber", DRUMS_FIRST, "1", "1", "", {}},
        VoiceCase{"AskedByTheNameOfItsField", TWO_VOICES, "Soprano", "S", "", {{72, 500}, {74, 500}, {76, 500}}},
        VoiceCase{"AnIdBeforeAName", HEAD + "V:1 nm=2\nV:2 name=\"1\"\nK:C\n[V:1] C|\n[V:2] D|\n", "2", "2", "",
                  {{62, 500}}},
        VoiceCase{"ANameOfOneWord", HEAD + "V:1 clef=bass name=Bass\nV:2\nK:C\n[V:1] C|\n[V:2] D|\n", "Bass", "1", "",
                  {{60, 500}}},
        VoiceCase{"PercussionFirstIsPassedOver", DRUMS_FIRST, "", "2", "1", {{0, 500}, {64, 500}, {65, 500}, {67, 500}}},
        VoiceCase{"RestsAndLyricsFirstArePassedOver", HEAD + "K:C\nV:1\nz4|\"text\" x4|\nV:2\nC|\n", "", "2", "1",
                  {{60, 500}}},
        VoiceCase{"NotesLaterInTheFirstVoiceKeepIt", HEAD + "K:C\nV:1\nz4|\nV:2\nC|\nV:1\nD|\n", "", "1", "",
                  {{0, 2000}, {62, 500}}},
        VoiceCase{"NoVoiceWithNotesKeepsTheFirst", HEAD + "K:C\nV:1\nz|\nV:2\nx|\n", "", "1", "", {}},
        VoiceCase{"WithoutVoiceFields", HEAD + "K:C\nC|\n", "", "", "", {{60, 500}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct PartsCase {
    const char* name;
    std::string order;
    std::size_t a_plays, b_plays;
};

class AbcParts : public ::testing::TestWithParam<PartsCase> {};

// Part A is one C, part B one D: the steps say how often each played.
TEST_P(AbcParts, PlayAsOftenAsTheOrderSays) {
    const PartsCase& c = GetParam();
    const AbcTune tune = read(HEAD + "P:" + c.order + "\nK:C\nP:A\nC|\nP:B\nD|\n");
    std::size_t a = 0, b = 0;
    for (const MelodyStep& s : tune.melody.steps) (s.pitch == 60 ? a : b) += 1;
    EXPECT_EQ(a, c.a_plays);
    EXPECT_EQ(b, c.b_plays);
    EXPECT_FALSE(tune.cut);
}

INSTANTIATE_TEST_SUITE_P(Cases, AbcParts,
                         ::testing::Values(PartsCase{"OneOfEach", "AB", 1, 1}, PartsCase{"Counted", "A3B2", 3, 2},
                                           PartsCase{"Groups", "(AB)2(A2B)2", 6, 4},
                                           PartsCase{"ManyTimes", "A999", 999, 0},
                                           PartsCase{"AGroupManyTimes", "(AB)999", 999, 999},
                                           PartsCase{"NestedGroups", "((AB)10B)100", 1000, 1100}),
                         [](const auto& info) { return std::string(info.param.name); });

// An order that plays more than a song holds is played until the song is
// full, and says that the rest was cut.
TEST(AbcParts, BeyondTheSongTheRestIsCut) {
    const std::string tune = HEAD + "P:(AB)1000000000\nK:C\nP:A\nC D|\nP:B\n|:E F:|\n";
    const AbcTune read_tune = read(tune);
    ASSERT_EQ(read_tune.melody.steps.size(), 6000u);
    EXPECT_TRUE(read_tune.cut);
    EXPECT_LT(read_tune.melody.steps_found, 6100u);  // reading stopped there
    const Steps cycle = {{60, 500}, {62, 500}, {64, 500}, {65, 500}, {64, 500}, {65, 500}};
    for (std::size_t i = 0; i < 6000; ++i) ASSERT_EQ(steps(read_tune.melody)[i], cycle[i % 6]) << i;
    // Without an order a repeat of many passes is cut the same way.
    EXPECT_TRUE(read(HEAD + "K:C\n" + std::string(7000, 'C') + "|\n").cut);
    EXPECT_FALSE(read(HEAD + "K:C\n" + std::string(6000, 'C') + "|\n").cut);
    // A last note so long that it is more steps than a song holds.
    EXPECT_TRUE(read(HEAD + "K:C\nC10000000|\n").cut);
}

// Parts that play on and on and give no steps, or are not there at all:
// refused once they have read far more than the tune, whatever the count.
TEST(AbcParts, EmptyOrMissingPartsPlayedOnAndOnAreRefused) {
    for (const char* order : {"A999999999", "A999999999B", "(CD)999999999B"}) {
        AbcTune tune;
        AbcProblem problem;
        EXPECT_FALSE(read_abc_tune(HEAD + "P:" + order + "\nK:C\nP:A\n|[Q:1/4=90]|\nP:B\nC|\n", std::nullopt, 6000, tune,
                                   problem))
            << order;
        EXPECT_EQ(problem.line, 1) << order;
        EXPECT_EQ(problem.message, "its repeats and parts play for too long to work out") << order;
    }
}

// A tune far larger than anything could hold (here a terabyte, made up as
// it is read): its text after `head` bar after bar.
class Endless : public ByteSource {
public:
    Endless(std::string head, std::string bar) : head_(std::move(head)), bar_(std::move(bar)) {}
    uint64_t size() const override { return uint64_t{1} << 40; }
    int64_t read(uint64_t offset, uint8_t* out, std::size_t count) override {
        for (std::size_t k = 0; k < count; ++k) {
            const uint64_t at = offset + k;
            out[k] = static_cast<uint8_t>(at < head_.size() ? head_[at] : bar_[(at - head_.size()) % bar_.size()]);
        }
        bytes_read += count;
        return static_cast<int64_t>(count);
    }
    uint64_t bytes_read = 0;

private:
    std::string head_, bar_;
};

// It is read only as far as the song is full.
TEST(AbcLimit, ReadingStopsWhereTheSongIsFull) {
    Endless endless(HEAD + "K:C\n", "C D E F|\n");
    AbcTune tune;
    AbcProblem problem;
    ASSERT_TRUE(read_abc_tune(endless, AbcRequest{}, tune, problem)) << problem.message;
    EXPECT_EQ(tune.melody.steps.size(), 6000u);
    EXPECT_TRUE(tune.cut);
    // 6000 notes are 1500 bars of 8 bytes: a few blocks of 64 KB.
    EXPECT_LT(endless.bytes_read, uint64_t{1} << 20);
}

// A first voice of drums that goes on and on: the voice is chosen from the
// first 4 MB, and the tune read no further than the song needs.
TEST(AbcLimit, AFirstVoiceOfDrumsIsNotReadToTheEnd) {
    Endless endless(HEAD + "V:1\n%%MIDI channel 10\nK:C\n", "C D E F|\n");
    AbcTune tune;
    AbcProblem problem;
    ASSERT_TRUE(read_abc_tune(endless, AbcRequest{}, tune, problem)) << problem.message;
    EXPECT_EQ(tune.voice, "1");
    EXPECT_TRUE(tune.cut);
    // The first 4 MB looked at, and what the song needs.
    EXPECT_LT(endless.bytes_read, uint64_t{6} << 20) << endless.bytes_read;
}

}  // namespace
