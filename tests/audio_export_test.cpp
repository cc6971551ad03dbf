// --export to audio, read back with libsndfile: the length to the sample,
// every note's frequency from its zero crossings, silent rests, repeats
// played as key 2 plays them.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/export_command.h"
#include "sound/tone_log_render.h"
#include "tests/scratch_directory.h"

namespace {

struct Heard {
    int hz;  // 0: a rest
    int ms;
};

struct Decoded {
    SF_INFO info{};
    std::vector<float> samples;
};

Decoded decode(const std::string& name) {
    Decoded d;
    SNDFILE* f = sf_open(name.c_str(), SFM_READ, &d.info);
    if (!f) {
        ADD_FAILURE() << name << ": " << sf_strerror(nullptr);
        return d;
    }
    d.samples.resize(static_cast<std::size_t>(d.info.frames));
    EXPECT_EQ(sf_readf_float(f, d.samples.data(), d.info.frames), d.info.frames);
    sf_close(f);
    return d;
}

int export_song(const std::string& song_text, const std::string& file, int rate = 48000) {
    write_file("ZIMBELA.TXT", song_text);
    Options o;
    o.action = Action::Export;
    o.file = file;
    o.sample_rate = rate;
    return run_export(o, "zimbela");
}

// The frequency of x[from, to) from the first and last upward zero crossing
// (interpolated) and the whole periods between them.
double frequency(const std::vector<float>& x, std::size_t from, std::size_t to, double rate) {
    double first = -1, last = -1;
    int periods = -1;
    for (std::size_t i = from; i + 1 < to; ++i) {
        if (x[i] < 0 && x[i + 1] >= 0) {
            double at = i + x[i] / (x[i] - x[i + 1]);
            if (first < 0) first = at;
            last = at;
            ++periods;
        }
    }
    return periods > 0 ? periods * rate / (last - first) : 0;
}

float loudest(const std::vector<float>& x, std::size_t from, std::size_t to) {
    float m = 0;
    for (std::size_t i = from; i < to && i < x.size(); ++i) m = std::max(m, std::fabs(x[i]));
    return m;
}

// Checks each stretch of what was heard against the decoded samples, a
// little way in from its ends (the band-limited edges are 16 samples wide).
void expect_heard(const Decoded& d, const std::vector<Heard>& heard) {
    const double rate = d.info.samplerate;
    int64_t total_ms = 0;
    for (const Heard& h : heard) total_ms += h.ms;
    ASSERT_EQ(d.info.frames, std::llround(total_ms * rate / 1000)) << "length in samples";
    int64_t at_ms = 0;
    for (std::size_t k = 0; k < heard.size(); ++k) {
        const Heard& h = heard[k];
        const auto from = static_cast<std::size_t>(std::llround(at_ms * rate / 1000)) + 24;
        const auto to = static_cast<std::size_t>(std::llround((at_ms + h.ms) * rate / 1000)) - 24;
        at_ms += h.ms;
        if (h.hz == 0) {
            EXPECT_LT(loudest(d.samples, from, to), 1e-3) << "rest " << k << " is not silent";
            continue;
        }
        EXPECT_NEAR(frequency(d.samples, from, to, rate), h.hz, h.hz * 2e-4) << "note " << k;
        EXPECT_GT(loudest(d.samples, from, to), 0.15) << "note " << k << " is not heard";
        // Sound right up to the end of the note: the next stretch starts on
        // its sample, not a few milliseconds later.
        EXPECT_GT(loudest(d.samples, to - 100, to), 0.1) << "note " << k << " ends early";
    }
}

struct ExportCase {
    const char* name;
    const char* song;
    std::vector<Heard> heard;
};

void PrintTo(const ExportCase& c, std::ostream* os) { *os << c.name; }

const ExportCase export_cases[] = {
    // A B C, a repeat mark (twice, span 3), D: A B C A B C D.
    {"WorkedExampleWithARepeat", " 69 240 71 240 72 240 -2 3 74 240\n",
     {{440, 240}, {494, 240}, {523, 240}, {440, 240}, {494, 240}, {523, 240}, {587, 240}}},
    {"RestsAreSilentAndKeepTheirLength", " 60 480 0 240 64 480\n 0 960\n",
     {{262, 480}, {0, 240}, {330, 480}, {0, 960}}},
    {"ZeroLengthNoteIsNotHeard", " 69 300 81 0 72 300\n", {{440, 300}, {523, 300}}},
    {"ThreeTimesRepeatAfterARest", " 0 120 60 360 -3 1 120 200\n",
     {{0, 120}, {262, 360}, {262, 360}, {262, 360}, {8373, 200}}},
    {"LowestAndHighest", " 21 1000 120 500\n", {{28, 1000}, {8373, 500}}},
};

class AudioExportTest : public ::testing::TestWithParam<ExportCase> {};

TEST_P(AudioExportTest, WavPlaysTheSongAsKeyTwo) {
    ScratchDirectory dir;
    ASSERT_EQ(export_song(GetParam().song, "song.wav"), 0);
    Decoded d = decode("song.wav");
    EXPECT_EQ(d.info.samplerate, 48000);
    EXPECT_EQ(d.info.channels, 1);
    EXPECT_EQ(d.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    expect_heard(d, GetParam().heard);
}

TEST_P(AudioExportTest, FlacHoldsTheSameSamplesAsWav) {
    ScratchDirectory dir;
    ASSERT_EQ(export_song(GetParam().song, "song.wav"), 0);
    ASSERT_EQ(export_song(GetParam().song, "song.flac"), 0);
    Decoded wav = decode("song.wav"), flac = decode("song.flac");
    EXPECT_EQ(flac.info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    EXPECT_EQ(flac.samples, wav.samples);
}

INSTANTIATE_TEST_SUITE_P(Songs, AudioExportTest, ::testing::ValuesIn(export_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AudioExportTest, OtherRatesAreSampleExactToo) {
    for (int rate : {8000, 22050, 44100, 96000}) {
        ScratchDirectory dir;
        ASSERT_EQ(export_song(" 69 250 0 50 72 330\n", "song.wav", rate), 0);
        Decoded d = decode("song.wav");
        EXPECT_EQ(d.info.samplerate, rate);
        expect_heard(d, {{440, 250}, {0, 50}, {523, 330}});
    }
}

TEST(AudioExportTest, OggVorbisKeepsLengthAndPitch) {
    ScratchDirectory dir;
    ASSERT_EQ(export_song(" 69 500 0 250 72 500\n", "song.ogg"), 0);
    Decoded d = decode("song.ogg");
    EXPECT_EQ(d.info.format, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    EXPECT_EQ(d.info.frames, 60000);
    EXPECT_NEAR(frequency(d.samples, 1000, 23000, 48000), 440, 0.5);
    EXPECT_NEAR(frequency(d.samples, 37000, 59000, 48000), 523, 0.5);
    EXPECT_LT(loudest(d.samples, 25000, 35000), 0.01);
}

// Rendering in blocks gives the samples of one whole render, whatever the
// block size (the generator's lag is taken out across blocks).
TEST(ToneLogRenderTest, BlocksGiveTheSamplesOfOneRender) {
    const std::vector<ToneChange> log = {{0, 440}, {100.4, 0}, {150, 523}, {150, 880}, {400, 0}};
    const std::vector<float> whole = render_tone_log(log, 48000, 420);
    for (std::size_t block : {1u, 7u, 16u, 17u, 4096u}) {
        std::vector<float> joined;
        ASSERT_TRUE(render_tone_log_blocks(log, 48000, 420, 0.2f, block, [&](std::span<const float> b) {
            EXPECT_LE(b.size(), block);
            joined.insert(joined.end(), b.begin(), b.end());
            return true;
        }));
        EXPECT_EQ(joined, whole) << "blocks of " << block;
    }
}

}  // namespace
