#include "sound/tone_log_render.h"

#include <cmath>

#include "sound/tone_generator.h"

std::vector<float> render_tone_log(std::span<const ToneChange> changes, double sample_rate, double end_ms,
                                   float level) {
    ToneGenerator generator(sample_rate, level);
    const int64_t total = std::llround(end_ms * sample_rate / 1000) + TONE_GENERATOR_DELAY;
    std::vector<float> out(static_cast<std::size_t>(total));
    int64_t done = 0;
    for (const ToneChange& change : changes) {
        int64_t at = std::llround(change.time_ms * sample_rate / 1000);
        if (at > total) at = total;
        if (at > done) {
            generator.render(out.data() + done, static_cast<std::size_t>(at - done));
            done = at;
        }
        generator.set_tone(change.hz);
    }
    generator.render(out.data() + done, static_cast<std::size_t>(total - done));
    out.erase(out.begin(), out.begin() + TONE_GENERATOR_DELAY);
    return out;
}
