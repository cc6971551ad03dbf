/*
 * Turns tone changes into samples in step with their times: each change first runs the generator
 * up to its own sample and only then sets the tone, and finish() runs out the rest. Positions
 * count the generator's samples, which go TONE_GENERATOR_DELAY further than the output, because
 * the first ones made are dropped as lag. A refusal by the sink sticks in failed_ and stops all
 * later rendering.
 */
#include "sound/tone_log_render.h"

#include <algorithm>
#include <cmath>
#include <utility>

ToneLogRender::ToneLogRender(double sample_rate, double end_ms, float level, std::size_t block_samples,
                             SampleSink sink)
    : sample_rate_(sample_rate),
      generator_(sample_rate, level),
      block_(std::max<std::size_t>(block_samples, 1)),
      sink_(std::move(sink)),
      total_(std::llround(end_ms * sample_rate / 1000) + TONE_GENERATOR_DELAY) {}

// Runs the generator over the output's samples and the lag before them,
// and hands on the samples from the lag on.
bool ToneLogRender::render(int64_t count) {
    while (count > 0 && !failed_) {
        std::size_t n = static_cast<std::size_t>(std::min<int64_t>(count, static_cast<int64_t>(block_.size())));
        generator_.render(block_.data(), n);
        count -= static_cast<int64_t>(n);
        std::span<const float> out(block_.data(), n);
        // A block shorter than the lag is dropped whole and the next one gives up the rest: blocks
        // of 10 lose 10 samples, then 6.
        const std::size_t lag = std::min<std::size_t>(lag_left_, n);
        lag_left_ -= lag;
        out = out.subspan(lag);
        failed_ = !out.empty() && !sink_(out);
    }
    return !failed_;
}

bool ToneLogRender::change(const ToneChange& change) {
    // At 48000 Hz a change at 2.5 ms lands on sample 120. Without the cap, one past the end would
    // make samples beyond end_ms.
    const int64_t at = std::min<int64_t>(std::llround(change.time_ms * sample_rate_ / 1000), total_);
    if (at > done_) {
        if (!render(at - done_)) return false;
        done_ = at;
    }
    generator_.set_tone(change.hz);
    return !failed_;
}

bool ToneLogRender::finish() {
    if (!render(total_ - done_)) return false;
    done_ = total_;
    return true;
}

bool render_tone_log_blocks(std::span<const ToneChange> changes, double sample_rate, double end_ms, float level,
                            std::size_t block_samples, const SampleSink& sink) {
    ToneLogRender render(sample_rate, end_ms, level, block_samples, sink);
    for (const ToneChange& change : changes)
        if (!render.change(change)) return false;
    return render.finish();
}

std::vector<float> render_tone_log(std::span<const ToneChange> changes, double sample_rate, double end_ms,
                                   float level) {
    std::vector<float> out;
    render_tone_log_blocks(changes, sample_rate, end_ms, level, 1 << 16, [&](std::span<const float> block) {
        out.insert(out.end(), block.begin(), block.end());
        return true;
    });
    return out;
}
