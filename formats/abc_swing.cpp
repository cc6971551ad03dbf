// R:hornpipe as abc2midi plays it: from the field on (in the header or the
// body; another R: does not end it), a broken rhythm of one > or < is 2:1
// (until a %%MIDI ratio says otherwise); and where the header's meter is
// 4/4, C or none, two notes written as plain eighths (C, or C/ under L:1/4:
// one unit or a fraction of it, not C2/2, not in a tuplet, no chord or
// rest) of which the first starts on a quarter of its bar are played as
// C>D, whatever broken rhythm is written between them.
#include "formats/abc_events.h"
#include "formats/abc_syntax.h"

namespace abc {

void TuneEvents::rhythm_field(std::string_view value) {
    std::size_t i = 0;
    while (i < value.size() && is_space(value[i])) ++i;
    const std::string_view rest = value.substr(i);
    // abc2midi knows "hornpipe" and "Hornpipe" (and what goes on from them).
    if (!rest.starts_with("hornpipe") && !rest.starts_with("Hornpipe")) return;
    rhythm_.hornpipe = true;
    rhythm_.broken_num = 2;
    rhythm_.broken_den = 1;
}

void TuneEvents::mark_eighth(const Tone& tone, const Event& e) {
    rhythm_.next_eighth = rhythm_.hornpipe && rhythm_.common_time && tone.single && voice_.unit.n == 1 &&
                          rhythm_.tuplet_left == 0 && e.length.n == 1 && e.length.d == 8;
}

// `next`, a plain eighth, and the eighth held before it from a beat: swung.
void TuneEvents::swing(Event& next) {
    if (!held_.has || !held_.eighth || held_.note.kind != EventKind::Note) return;
    const Ratio beats = rhythm_.bar_position * Ratio{4, 1};
    if (beats.bad() || beats.d != 1) return;
    const int a = rhythm_.broken_num, b = rhythm_.broken_den;
    held_.note.length = make(2 * a, 8 * (a + b));
    next.length = make(2 * b, 8 * (a + b));
}

// Where the next note starts in its bar, once `event` is given: after a
// note or rest, a bar line starts the bar again. Counted in a hornpipe
// alone.
void TuneEvents::move_in_bar(const Event& event) {
    if (!rhythm_.hornpipe) return;
    if (event.kind == EventKind::Bar) rhythm_.bar_position = {};
    else if (event.kind == EventKind::Note || event.kind == EventKind::Rest)
        rhythm_.bar_position = rhythm_.bar_position + event.length;
}

}  // namespace abc
