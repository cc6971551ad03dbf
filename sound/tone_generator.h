// The speaker's voice: a band-limited square wave. Every step of the wave
// (its edges, and the jumps when a tone starts or stops) is drawn as a
// band-limited step, an integrated windowed sinc, so nothing above half the
// sample rate folds back into the audible range. The frequency is exact (a
// phase accumulator, not a whole number of samples per period), and a new
// frequency continues the phase, so retuning makes no click.
//
// The output lags the oscillator by TONE_GENERATOR_DELAY samples, the half
// width of the step kernel: a change made before rendering sample n of the
// oscillator is heard from output sample n + TONE_GENERATOR_DELAY.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int TONE_GENERATOR_DELAY = 16;

class ToneGenerator {
public:
    explicit ToneGenerator(double sample_rate, float level = 0.2f);

    // From the next sample on: sound hz (retuning without a gap), or silence
    // for 0. A tone that starts from silence starts at the top of its wave.
    void set_tone(double hz);
    double tone() const { return hz_; }
    bool silent() const { return hz_ == 0; }

    void render(float* out, std::size_t count);

    double sample_rate() const { return rate_; }
    float level() const { return level_; }

private:
    static constexpr int RING = 64;  // > 2 * delay + 1, a power of two

    void step_at(int64_t m, double fraction, double delta);

    double rate_;
    float level_;
    double hz_ = 0;         // asked for
    bool pending_ = false;  // hz_ not yet in force
    double increment_ = 0;  // cycles per sample
    double phase_ = 0;      // 0..1; the wave is high below 0.5
    double value_ = 0;      // the unfiltered wave at the last sample
    int64_t now_ = 0;       // oscillator samples rendered
    float ring_[RING] = {};
};
