/*
 * Cuts the log into stretches of unchanging tone: render_tone_log_blocks renders up to each
 * change's sample, sets the new tone, and renders the remainder after the last one. LagFreeOutput
 * passes the samples on to the sink, and render_tone_log is the same path with a sink that gathers
 * them in a vector.
 */
#include "sound/tone_log_render.h"

#include <algorithm>
#include <cmath>

#include "sound/tone_generator.h"

namespace {

// Runs the generator over the output's samples and the lag before them,
// and hands on the samples from the lag on.
class LagFreeOutput {
public:
    // The generator and sink are held by reference and must outlive this object. A block size of 0
    // becomes 1, as render would otherwise never advance.
    LagFreeOutput(ToneGenerator& generator, std::size_t block_samples,
                  const std::function<bool(std::span<const float>)>& sink)
        : generator_(generator), block_(std::max<std::size_t>(block_samples, 1)), sink_(sink) {}

    bool render(int64_t count) {
        while (count > 0) {
            std::size_t n = static_cast<std::size_t>(std::min<int64_t>(count, static_cast<int64_t>(block_.size())));
            generator_.render(block_.data(), n);
            count -= static_cast<int64_t>(n);
            std::span<const float> out(block_.data(), n);
            // The lag may span blocks: with blocks of 10, the first is dropped whole and the
            // second loses 6 and hands on 4.
            const std::size_t lag = std::min<std::size_t>(lag_left_, n);
            lag_left_ -= lag;
            out = out.subspan(lag);
            if (!out.empty() && !sink_(out)) return false;
        }
        return true;
    }

private:
    ToneGenerator& generator_;
    std::vector<float> block_;
    const std::function<bool(std::span<const float>)>& sink_;
    std::size_t lag_left_ = TONE_GENERATOR_DELAY;
};

}  // namespace

bool render_tone_log_blocks(std::span<const ToneChange> changes, double sample_rate, double end_ms, float level,
                            std::size_t block_samples, const std::function<bool(std::span<const float>)>& sink) {
    ToneGenerator generator(sample_rate, level);
    LagFreeOutput output(generator, block_samples, sink);
    // One second at 48 kHz renders 48016 samples, so 48000 remain once the lag is dropped.
    const int64_t total = std::llround(end_ms * sample_rate / 1000) + TONE_GENERATOR_DELAY;
    int64_t done = 0;
    for (const ToneChange& change : changes) {
        int64_t at = std::llround(change.time_ms * sample_rate / 1000);
        if (at > total) at = total;
        // Changes that round to the same sample render nothing between them, so the last one set
        // wins.
        if (at > done) {
            if (!output.render(at - done)) return false;
            done = at;
        }
        generator.set_tone(change.hz);
    }
    return output.render(total - done);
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
