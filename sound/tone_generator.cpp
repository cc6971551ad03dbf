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

// The table is built by the compiler: computed at run time it cost about
// 1.5 ms before the program's first frame. Hence these constexpr stand-ins
// for std::sqrt and std::sin, exact to a few units in the last place over
// the range used here.
constexpr double sqrt_of(double x) {
    if (x <= 0) return 0;
    double r = x < 1 ? 1 : x;
    for (int i = 0; i < 64; ++i) {
        const double next = (r + x / r) / 2;
        if (next >= r) break;  // converged: Newton's steps fall from above
        r = next;
    }
    return r;
}

constexpr double sin_of(double x) {
    // Into [-pi, pi], then the Taylor series to full precision.
    const double turns = x / (2 * PI);
    x -= 2 * PI * static_cast<double>(static_cast<long long>(turns + (turns < 0 ? -0.5 : 0.5)));
    double term = x, sum = x;
    for (int k = 1; k < 30 && sum + term != sum; ++k) {
        term *= -x * x / ((2 * k) * (2 * k + 1));
        sum += term;
    }
    return sum;
}

constexpr double bessel_i0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 40 && sum + term != sum; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

constexpr double I0_BETA = bessel_i0(KAISER_BETA);

constexpr double kernel(double x) {
    double r = x / HALF_WIDTH;
    if (r <= -1 || r >= 1) return 0;
    double window = bessel_i0(KAISER_BETA * sqrt_of(1 - r * r)) / I0_BETA;
    double y = 2 * CUTOFF * x;
    double sinc = y == 0 ? 1 : sin_of(PI * y) / (PI * y);
    return 2 * CUTOFF * sinc * window;
}

// STEP_TABLE[i]: the band-limited step at x = i / OVERSAMPLING - HALF_WIDTH,
// rising from 0 to 1 (Simpson's rule over each table interval).
constexpr std::array<float, TABLE_SIZE> make_step_table() {
    std::array<double, TABLE_SIZE> integral{};
    const double h = 1.0 / OVERSAMPLING;
    double sum = 0;
    double left = kernel(-HALF_WIDTH);
    for (int i = 1; i < TABLE_SIZE; ++i) {
        double a = i * h - HALF_WIDTH - h;
        double right = kernel(a + h);
        sum += h / 6 * (left + 4 * kernel(a + h / 2) + right);
        left = right;
        integral[i] = sum;
    }
    std::array<float, TABLE_SIZE> t{};
    for (int i = 0; i < TABLE_SIZE; ++i) t[i] = static_cast<float>(integral[i] / sum);
    return t;
}

constexpr std::array<float, TABLE_SIZE> STEP_TABLE = make_step_table();

}  // namespace

ToneGenerator::ToneGenerator(double sample_rate, float level) : rate_(sample_rate), level_(level) {}

void ToneGenerator::set_tone(double hz) {
    pending_ = true;
    hz_ = hz > 0 ? hz : 0;
}

// A step of delta at time m - 1 + fraction (0 < fraction <= 1): the wave
// holds the new value from sample m on, so the ring gets the band-limited
// step minus that ideal one. The taps are a table step apart, so they share
// one table position and one interpolation fraction.
void ToneGenerator::step_at(int64_t m, double fraction, double delta) {
    const auto& table = STEP_TABLE;
    fraction = std::clamp(fraction, 1e-9, 1.0);
    const double base = (1.0 - fraction) * OVERSAMPLING;  // 0 .. OVERSAMPLING
    const int offset = std::min(static_cast<int>(base), OVERSAMPLING - 1);
    const double within = base - offset;
    for (int j = 0; j < 2 * HALF_WIDTH; ++j) {
        const int i = j * OVERSAMPLING + offset;
        const double smooth = table[i] + within * (table[i + 1] - table[i]);
        const double ideal = j >= HALF_WIDTH ? 1.0 : 0.0;
        ring_[(m + j - HALF_WIDTH) & (RING - 1)] += static_cast<float>(delta * (smooth - ideal));
    }
}

void ToneGenerator::render(float* out, std::size_t count) {
    const double high = level_;
    // Kept in locals through the loop: the stores to out and the ring would
    // otherwise make the compiler reload them for every sample.
    double phase = phase_, value = value_, increment = increment_;
    int64_t m = now_;
    for (std::size_t n = 0; n < count; ++n, ++m) {
        // The wave's edges between the previous sample and this one: at
        // phase 0.5 (falling) and 1 (rising). Most samples have none.
        if (increment > 0) {
            double start = phase;
            double end = phase + increment;
            if (end >= (start < 0.5 ? 0.5 : 1.0)) {
                for (double edge = std::floor(start * 2) / 2 + 0.5; edge <= end; edge += 0.5) {
                    bool rising = edge == std::floor(edge);
                    step_at(m, (edge - start) / increment, rising ? 2 * high : -2 * high);
                    value = rising ? high : -high;
                }
                end -= std::floor(end);
            }
            phase = end;
        }
        // A change asked for before this sample happens exactly at it.
        if (pending_) {
            pending_ = false;
            if (hz_ == 0) {
                if (value != 0) step_at(m, 1.0, -value);
                value = 0;
                increment = 0;
            } else {
                if (increment == 0) {
                    phase = 0;
                    step_at(m, 1.0, high - value);
                    value = high;
                }
                increment = hz_ / rate_;
            }
        }
        ring_[m & (RING - 1)] += static_cast<float>(value);
        float& ready = ring_[(m - HALF_WIDTH) & (RING - 1)];
        out[n] = ready;
        ready = 0;
    }
    phase_ = phase;
    value_ = value;
    increment_ = increment;
    now_ = m;
}
