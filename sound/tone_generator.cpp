#include "sound/tone_generator.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The band-limited step: the running integral of a Kaiser-windowed sinc,
// TONE_GENERATOR_DELAY samples either side of the step. A cutoff of 0.44 of
// the sample rate keeps the audible band flat and puts everything from half
// the sample rate up more than 45 dB down.
constexpr int HALF_WIDTH = TONE_GENERATOR_DELAY;
constexpr int OVERSAMPLING = 64;  // table points per sample
constexpr int TABLE_SIZE = 2 * HALF_WIDTH * OVERSAMPLING + 1;
constexpr double CUTOFF = 0.44;   // cycles per sample
constexpr double KAISER_BETA = 7.0;
constexpr double PI = 3.14159265358979323846;

double bessel_i0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

double kernel(double x) {
    double r = x / HALF_WIDTH;
    if (r <= -1 || r >= 1) return 0;
    double window = bessel_i0(KAISER_BETA * std::sqrt(1 - r * r)) / bessel_i0(KAISER_BETA);
    double y = 2 * CUTOFF * x;
    double sinc = y == 0 ? 1 : std::sin(PI * y) / (PI * y);
    return 2 * CUTOFF * sinc * window;
}

// step_table[i]: the band-limited step at x = i / OVERSAMPLING - HALF_WIDTH,
// rising from 0 to 1 (Simpson's rule over each table interval).
const std::array<float, TABLE_SIZE>& step_table() {
    static const std::array<float, TABLE_SIZE> table = [] {
        std::array<double, TABLE_SIZE> integral{};
        const double h = 1.0 / OVERSAMPLING;
        double sum = 0;
        for (int i = 1; i < TABLE_SIZE; ++i) {
            double a = i * h - HALF_WIDTH - h;
            sum += h / 6 * (kernel(a) + 4 * kernel(a + h / 2) + kernel(a + h));
            integral[i] = sum;
        }
        std::array<float, TABLE_SIZE> t{};
        for (int i = 0; i < TABLE_SIZE; ++i) t[i] = static_cast<float>(integral[i] / sum);
        return t;
    }();
    return table;
}

// The band-limited step at x samples from the step.
double smooth_step(double x) {
    const auto& table = step_table();
    double position = (x + HALF_WIDTH) * OVERSAMPLING;
    if (position <= 0) return 0;
    if (position >= TABLE_SIZE - 1) return 1;
    int i = static_cast<int>(position);
    double fraction = position - i;
    return table[i] + fraction * (table[i + 1] - table[i]);
}

}  // namespace

ToneGenerator::ToneGenerator(double sample_rate, float level) : rate_(sample_rate), level_(level) {
    step_table();  // built here rather than in the audio callback
}

void ToneGenerator::set_tone(double hz) {
    pending_ = true;
    hz_ = hz > 0 ? hz : 0;
}

// A step of delta at time m - 1 + fraction (0 < fraction <= 1): the wave
// holds the new value from sample m on, so the ring gets the band-limited
// step minus that ideal one.
void ToneGenerator::step_at(int64_t m, double fraction, double delta) {
    fraction = std::clamp(fraction, 1e-9, 1.0);
    for (int k = -HALF_WIDTH; k <= HALF_WIDTH - 1; ++k) {
        double x = k + 1.0 - fraction;  // from the step to sample m + k
        double ideal = k >= 0 ? 1.0 : 0.0;
        ring_[(m + k) & (RING - 1)] += static_cast<float>(delta * (smooth_step(x) - ideal));
    }
}

void ToneGenerator::render(float* out, std::size_t count) {
    const double high = level_;
    for (std::size_t n = 0; n < count; ++n) {
        const int64_t m = now_;
        // The wave's edges between the previous sample and this one.
        if (increment_ > 0) {
            double start = phase_;
            double end = phase_ + increment_;
            for (double edge = std::floor(start * 2) / 2 + 0.5; edge <= end; edge += 0.5) {
                bool rising = edge == std::floor(edge);
                step_at(m, (edge - start) / increment_, rising ? 2 * high : -2 * high);
                value_ = rising ? high : -high;
            }
            phase_ = end - std::floor(end);
        }
        // A change asked for before this sample happens exactly at it.
        if (pending_) {
            pending_ = false;
            if (hz_ == 0) {
                if (value_ != 0) step_at(m, 1.0, -value_);
                value_ = 0;
                increment_ = 0;
            } else {
                if (increment_ == 0) {
                    phase_ = 0;
                    step_at(m, 1.0, high - value_);
                    value_ = high;
                }
                increment_ = hz_ / rate_;
            }
        }
        ring_[m & (RING - 1)] += static_cast<float>(value_);
        float& ready = ring_[(m - HALF_WIDTH) & (RING - 1)];
        out[n] = ready;
        ready = 0;
        ++now_;
    }
}
