#include "sound/tone_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "sound/tone_log_render.h"

namespace {

constexpr float LEVEL = 0.2f;
constexpr double PI = 3.14159265358979323846;

// Zero crossings of the wave, in samples, found on the cubic through the four
// samples around each sign change; the small ripple a stopped tone leaves
// behind is not a crossing.
std::vector<double> crossings(const std::vector<float>& x, std::size_t from, std::size_t to) {
    std::vector<double> at;
    for (std::size_t i = std::max<std::size_t>(from, 1); i + 2 < to && i + 2 < x.size(); ++i) {
        double a = x[i], b = x[i + 1];
        if ((a < 0) == (b < 0) || std::fabs(a - b) <= 0.5 * LEVEL) continue;
        const double p0 = x[i - 1], p3 = x[i + 2];
        auto cubic = [&](double t) {  // Lagrange through t = -1, 0, 1, 2
            return -p0 * t * (t - 1) * (t - 2) / 6 + a * (t + 1) * (t - 1) * (t - 2) / 2 -
                   b * (t + 1) * t * (t - 2) / 2 + p3 * (t + 1) * t * (t - 1) / 6;
        };
        double lo = 0, hi = 1;
        for (int k = 0; k < 40; ++k) {
            double mid = (lo + hi) / 2;
            ((cubic(mid) < 0) == (a < 0) ? lo : hi) = mid;
        }
        at.push_back(static_cast<double>(i) + (lo + hi) / 2);
    }
    return at;
}

// Where the sound is on: runs of samples at half the level or more, joined
// over the short dips of the wave's own edges.
struct Span {
    double start, end;  // samples
};
std::vector<Span> sounding(const std::vector<float>& x) {
    std::vector<Span> spans;
    const double gap = 96;  // 2 ms at 48 kHz
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (std::fabs(x[i]) < 0.5 * LEVEL) continue;
        if (!spans.empty() && i - spans.back().end < gap)
            spans.back().end = static_cast<double>(i + 1);
        else
            spans.push_back({static_cast<double>(i), static_cast<double>(i + 1)});
    }
    return spans;
}

// |X(f)|^2 of x[from, from + n) by Goertzel's recurrence.
double bin_power(const std::vector<float>& x, std::size_t from, std::size_t n, double cycles_per_sample) {
    double w = 2 * std::cos(2 * PI * cycles_per_sample);
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        double s0 = x[from + i] + w * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - w * s1 * s2;
}

struct ToneCase {
    double rate;
    double hz;
};

const ToneCase tone_cases[] = {
    {48000, 28},   {48000, 262},  {48000, 440},  {48000, 1000}, {48000, 3520}, {48000, 4186},
    {48000, 8373}, {44100, 28},   {44100, 523},  {44100, 4186}, {44100, 8373}, {22050, 8373},
};

// The crossings fall where the exact frequency puts them, half a period apart
// from the start: no rounding of the period to whole samples, no jitter.
TEST(ToneGeneratorTest, CrossingsFallOnTheExactFrequency) {
    for (ToneCase c : tone_cases) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz at " << c.rate);
        const ToneChange log[] = {{0, c.hz}, {1000, 0}};
        std::vector<float> x = render_tone_log(log, c.rate, 1100, LEVEL);
        std::vector<double> at = crossings(x, 0, static_cast<std::size_t>(c.rate));
        const double half_period = c.rate / (2 * c.hz);
        ASSERT_NEAR(static_cast<double>(at.size()), std::floor(2 * c.hz * 1.0), 2.0);
        double worst = 0;
        double previous = 0;
        for (double t : at) {
            double k = std::round(t / half_period);
            worst = std::max(worst, std::fabs(t - k * half_period));
            EXPECT_EQ(k, previous + 1) << "a crossing missing or extra at sample " << t;
            if (k != previous + 1) break;
            previous = k;
        }
        EXPECT_LT(worst, 0.1) << "samples off the ideal crossing";
        double fitted = c.rate * (static_cast<double>(at.size()) - 1) / (2 * (at.back() - at.front()));
        EXPECT_NEAR(fitted / c.hz, 1.0, 1e-5);
        float peak = 0;
        for (float v : x) peak = std::max(peak, std::fabs(v));
        EXPECT_LT(peak, 1.3f * LEVEL);  // band-limiting overshoots a little, never clips
    }
}

TEST(ToneGeneratorTest, NoteLengthsInSamplesAndRestsAreSilent) {
    const ToneChange log[] = {{0, 440}, {100, 0}, {150, 880}, {250, 660}, {300, 0}, {350, 28}, {412.5, 0}};
    std::vector<float> x = render_tone_log(log, 48000, 500, LEVEL);
    std::vector<Span> spans = sounding(x);
    ASSERT_EQ(spans.size(), 3u);
    const Span expected[] = {{0, 4800}, {7200, 14400}, {16800, 19800}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(spans[i].start, expected[i].start, 1.0) << "note " << i;
        EXPECT_NEAR(spans[i].end, expected[i].end, 1.0) << "note " << i;
    }
    // Between notes, once the step's ripple has died away, nothing at all.
    for (std::size_t i = 4800 + TONE_GENERATOR_DELAY; i < 7200 - TONE_GENERATOR_DELAY; ++i) ASSERT_EQ(x[i], 0.0f);
    for (std::size_t i = 19800 + TONE_GENERATOR_DELAY; i < x.size(); ++i) ASSERT_EQ(x[i], 0.0f);
}

// A retune continues the phase: every crossing across the change lies where
// the phase, integrated over both frequencies, reaches a half cycle.
TEST(ToneGeneratorTest, RetuneContinuesThePhase) {
    const double rate = 48000;
    struct Retune {
        double from, to;
    };
    for (Retune r : {Retune{880, 660}, {262, 8373}, {8373, 28}, {1000, 1001}}) {
        SCOPED_TRACE(testing::Message() << r.from << " -> " << r.to);
        const ToneChange log[] = {{0, r.from}, {100.3, r.to}, {200, 0}};
        std::vector<float> x = render_tone_log(log, rate, 250, LEVEL);
        const double change = std::round(100.3 * rate / 1000);  // the change lands on a sample
        auto phase_at = [&](double t) { return t < change ? r.from * t / rate : (r.from * change + r.to * (t - change)) / rate; };
        std::vector<double> at = crossings(x, 0, static_cast<std::size_t>(rate * 0.2) - 200);
        ASSERT_FALSE(at.empty());
        double worst = 0;
        int64_t half_cycles = 0;
        for (double t : at) {
            double half = 2 * phase_at(t);
            double local_hz = t < change ? r.from : r.to;
            worst = std::max(worst, std::fabs(half - std::round(half)) / (2 * local_hz / rate));
            EXPECT_EQ(std::llround(half), ++half_cycles) << "a crossing missing or extra at sample " << t;
            if (std::llround(half) != half_cycles) break;
        }
        EXPECT_LT(worst, 0.15) << "samples off the ideal crossing";
    }
}

// Everything outside the square's own harmonics (what folds back from above
// half the sample rate, and any noise) stays 40 dB below the tone.
TEST(ToneGeneratorTest, NoAudibleAliasing) {
    for (ToneCase c : tone_cases) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz at " << c.rate);
        const ToneChange log[] = {{0, c.hz}};
        std::vector<float> x = render_tone_log(log, c.rate, 1200, LEVEL);
        const std::size_t from = static_cast<std::size_t>(c.rate / 10);
        const std::size_t n = static_cast<std::size_t>(c.rate);  // one second: bins of 1 Hz
        double total = 0;
        for (std::size_t i = 0; i < n; ++i) total += double{x[from + i]} * x[from + i];
        double harmonics = 0;
        for (double f = c.hz; f < c.rate / 2; f += 2 * c.hz) harmonics += 2 * bin_power(x, from, n, f / c.rate) / n;
        double outside = std::max(total - harmonics, 1e-30);
        EXPECT_LT(10 * std::log10(outside / total), -40.0);
    }
}

}  // namespace
