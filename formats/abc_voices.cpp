// Which voice of a tune is read: the one whose music comes first.
#include <string>

#include "formats/abc_events.h"
#include "formats/abc_syntax.h"

namespace abc {

void find_first_voice(TuneText& tune) {
    TextReader text(*tune.source);
    bool header = true, in_text = false, declared = false;
    std::string voice;
    LineSpan span = line_at(text, tune.begin);
    while (span.has_next) {
        const LineSpan next = line_at(text, span.next);
        if (ends_tune(text, next)) break;
        span = next;
        const LineText line(text, span.begin, span.size);
        if (in_text) {
            in_text = !line.holds(line.skip_blank(0), "%%endtext");
            continue;
        }
        if (line.holds(0, "%%")) {
            in_text = line.holds(line.skip_blank(2), "begintext");
            continue;
        }
        if (!line.empty() && line[0] == '%') continue;
        if (is_field(line)) {
            if (line[0] == 'V') {
                voice = voice_id(line, 2, line.size());
                if (header && !declared) tune.body_voice = voice;
                declared = declared || header;
            }
            if (line[0] == 'K' && header) {
                header = false;
                voice = tune.body_voice;
            }
            continue;
        }
        if (header) continue;
        // A line of music, perhaps opening with an inline voice field.
        const std::size_t end = line.trimmed_end();
        std::size_t at = line.skip_blank(0);
        while (at < end && line.holds(at, "[V:")) {
            const std::size_t close = line.find(']', at);
            if (close == LineText::npos) break;
            voice = voice_id(line, at + 3, close);
            at = line.skip_blank(close + 1);
        }
        if (at < end && line[at] != '%') {
            tune.first_voice = voice;
            return;
        }
    }
    tune.first_voice = tune.body_voice;
}

}  // namespace abc
