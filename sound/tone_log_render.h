// Renders a log of tone changes to samples without an audio device, with the
// same generator the speaker plays: what the tests listen to, and what an
// export writes.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

struct ToneChange {
    double time_ms;  // from the start of the render; in order
    double hz;       // 0: silence
};

// Samples from time 0 to end_ms. Each change lands on the sample nearest its
// time, and output sample k is time k / sample_rate: the generator's lag is
// taken out.
std::vector<float> render_tone_log(std::span<const ToneChange> changes, double sample_rate, double end_ms,
                                   float level = 0.2f);

// The same samples, handed to sink in blocks of at most block_samples as
// they are made, for renders too long to hold. A sink that returns false
// stops the render; the result is false then.
bool render_tone_log_blocks(std::span<const ToneChange> changes, double sample_rate, double end_ms, float level,
                            std::size_t block_samples, const std::function<bool(std::span<const float>)>& sink);
