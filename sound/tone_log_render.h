// Renders a log of tone changes to samples without an audio device, with the
// same generator the speaker plays: what the tests listen to, and what an
// export writes.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "sound/tone_generator.h"

struct ToneChange {
    double time_ms;  // from the start of the render; in order
    double hz;       // 0: silence
};

using SampleSink = std::function<bool(std::span<const float>)>;

// The samples from time 0 to end_ms, made as the changes come (one at a
// time, in order) and handed to sink in blocks of at most block_samples:
// memory stays the same however long the render. Each change lands on the
// sample nearest its time, and output sample k is time k / sample_rate: the
// generator's lag is taken out. A sink that returns false stops the render.
class ToneLogRender {
public:
    ToneLogRender(double sample_rate, double end_ms, float level, std::size_t block_samples, SampleSink sink);

    // Renders up to the change's time, then takes its tone. False once the
    // sink has refused.
    bool change(const ToneChange& change);
    // Renders the rest, to end_ms.
    bool finish();

private:
    bool render(int64_t count);

    double sample_rate_;
    ToneGenerator generator_;
    std::vector<float> block_;
    SampleSink sink_;
    int64_t total_;  // samples to make, with the generator's lag
    int64_t done_ = 0;
    std::size_t lag_left_ = TONE_GENERATOR_DELAY;
    bool failed_ = false;
};

// The samples of a whole log, in memory.
std::vector<float> render_tone_log(std::span<const ToneChange> changes, double sample_rate, double end_ms,
                                   float level = 0.2f);

// The same samples, handed to sink in blocks of at most block_samples as
// they are made, for renders too long to hold. The result is false when the
// sink stopped the render.
bool render_tone_log_blocks(std::span<const ToneChange> changes, double sample_rate, double end_ms, float level,
                            std::size_t block_samples, const SampleSink& sink);
