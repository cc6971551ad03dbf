/*
 * Turns the text of a tune into a queue of events, one step at a time: next() steps until an event
 * is ready, and a step either reads a line or takes one token of the current music line. Handlers
 * build an event in the queue's single spare and hand it to push(), which keeps back the latest
 * note or rest until the next event other than a tempo or part label arrives, then moves it to the
 * queue through finish_held(). A first failure stops further steps. In Check mode a part label
 * leaves a copy of the whole reader in the facts, ready to play that part later.
 */
#include "formats/abc_events.h"

#include <algorithm>
#include <climits>

#include "formats/abc_syntax.h"

namespace abc {

TuneEvents::TuneEvents(const TuneText& tune, Mode mode, TuneFacts* facts)
    : tune_(&tune), mode_(mode), facts_(facts), text_(*tune.source) {
    voice_.current_is_first = tune.read_voice.empty();
}

bool TuneEvents::next(Event& event) {
    while (queue_.next == queue_.size) {
        queue_.size = queue_.next = 0;
        if (failed_ || place_.finished) return false;
        // A label met while a note is held does not end the part yet: what follows may still tie
        // or lengthen that note. Reading goes on until push() lets the note out and drops the
        // event that came after the label.
        if (part_ended_ && !held_.has) {
            place_.finished = true;
            return false;
        }
        step();
    }
    // Swapped, not copied, so the caller's old tone list goes back into the queue for reuse.
    std::swap(event, queue_.ready[queue_.next++]);
    return true;
}

void TuneEvents::step() {
    if (place_.in_music) {
        music_token();
    } else if (next_line()) {
        read_line();
    } else {
        end_of_tune();
    }
    // The copy waits for the end of the step, when the label has been dealt with, so that it goes
    // on behind the label.
    if (label_ != 0 && !failed_) take_part_snapshot();
}

// On to the line at line.next, which belongs to the tune.
void TuneEvents::advance_line() {
    place_.line = line_at(text_, place_.line.next);
    if (place_.line_no < INT_MAX) ++place_.line_no;
}

// What reading the line costs.
void TuneEvents::count_line() {
    // The 1 is for the line break: a line of 20 bytes at offset 100 ends at 121 and counts 21
    // bytes. Reading it again for a repeat adds 21 more, but the frontier stays at 121.
    const uint64_t end = place_.line.begin + place_.line.size + 1;
    if (work_) {
        work_->bytes += place_.line.size + 1;
        work_->frontier = std::max(work_->frontier, end);
    }
    if (facts_) facts_->bytes = end - tune_->begin;
}

bool TuneEvents::next_line() {
    if (!place_.started) {
        place_.started = true;
        place_.line = line_at(text_, tune_->begin);
        place_.line_no = tune_->first_line;
    } else {
        if (!place_.line.has_next) return false;
        if (ends_tune(text_, line_at(text_, place_.line.next))) return false;
        advance_line();
    }
    count_line();
    return true;
}

void TuneEvents::end_of_tune() {
    if (!failed_ && voice_.in_header) fail(tune_->first_line, "the tune has no K: field");
    // The last note has nothing after it to push it out. next() hands over what is queued before
    // it looks at finished, so the note is still given.
    finish_held();
    place_.finished = true;
}

// The value of the field on the line: after its name, without the blanks
// around it; false when it is too long to read.
bool TuneEvents::field_value(const LineText& text, int line, std::string& value) {
    // The max keeps the unsigned difference from wrapping when there are only blanks after the
    // colon: with "T:   " from is 5 and the trimmed end lies before it, which gives an empty
    // value.
    const std::size_t from = text.skip_blank(2), to = std::max(from, text.trimmed_end());
    if (to - from > FIELD_LIMIT) return fail(line, FIELD_TOO_LONG);
    value = text.copy(from, to - from);
    return true;
}

// A field continued on the next lines with a backslash; false when it is
// too long. Whether it was continued: the value no longer ends in one.
bool TuneEvents::continue_field(std::string& value, int line) {
    while (!value.empty() && value.back() == '\\' && place_.line.has_next) {
        if (ends_tune(text_, line_at(text_, place_.line.next))) break;
        advance_line();
        count_line();
        const LineText more(text_, place_.line.begin, place_.line.size);
        const std::size_t from = more.skip_blank(0), to = std::max(from, more.trimmed_end());
        // Tested before the next line is copied, so the joined value cannot outgrow the limit; the
        // problem names the line where the field began.
        if (value.size() + (to - from) > FIELD_LIMIT) return fail(line, FIELD_TOO_LONG);
        std::string joined = value.substr(0, value.size() - 1) + more.copy(from, to - from);
        const std::size_t cut = joined.find('%');
        if (cut != std::string::npos) joined.resize(cut);
        value = std::string(trim(joined));
    }
    return true;
}

void TuneEvents::read_line() {
    const int line = place_.line_no;
    const bool first_line = place_.line.begin == tune_->begin;
    const LineText text(text_, place_.line.begin, place_.line.size);
    // Comes first, so that lines inside a text block are not taken for directives, fields or
    // music.
    if (place_.in_text) {
        if (text.holds(text.skip_blank(0), "%%endtext")) place_.in_text = false;
        return;
    }
    // Must precede the test for a single %, which would pass over directives as comments.
    if (text.holds(0, "%%")) {
        if (text.holds(text.skip_blank(2), "begintext")) {
            place_.in_text = true;
            return;
        }
        directive(text, line);
        return;
    }
    if (!text.empty() && text[0] == '%') return;
    if (is_field(text)) {
        field_line(text, line, first_line);
        return;
    }
    if (voice_.in_header) {
        if (text.skip_blank(0) == text.size()) return;
        fail(line, "music before the K: field");
        return;
    }
    // Nothing is read from the line here; the following steps take its tokens from i on.
    place_.in_music = true;
    place_.i = 0;
}

void TuneEvents::field_line(const LineText& text, int line, bool first_line) {
    const char name = text[0];
    std::string value;
    if (!field_value(text, line, value)) return;
    // A comment after a field's value.
    const std::size_t percent = value.find('%');
    if (percent != std::string::npos && name != 'w' && name != 'W') value = std::string(trim(value.substr(0, percent)));
    const uint64_t begin = place_.line.begin;
    if (!continue_field(value, line)) return;
    // Continuing moves place_ to a later line, so a changed offset shows that the field was
    // continued.
    const bool continued = place_.line.begin != begin;
    if (name == 'X' && first_line && !continued) {
        std::size_t i = 0;
        int64_t number = 0;
        read_number(std::string_view(value), i, number);
        if (facts_) facts_->number = static_cast<int>(number);
        return;
    }
    if (name == 'T' && facts_ && facts_->title.empty()) facts_->title = value;
    if (!voice_.in_header) {
        body_field(name, value, line);
    } else if (name == 'K') {
        end_of_header(value, line);
    } else {
        header_field(name, value, line);
    }
}

void TuneEvents::end_of_header(std::string_view key, int line) {
    if (!key_field(key, line)) return;
    if (!voice_.unit_given) {
        // The standard's default: a sixteenth below a meter of 3/4.
        const bool short_meter = !voice_.meter.free && voice_.meter.length < Ratio{3, 4};
        // 2/4 is below 3/4 and gives 1/16; 6/8 equals 3/4 and gives 1/8, as does a free meter.
        voice_.unit = short_meter ? Ratio{1, 16} : Ratio{1, 8};
    }
    voice_.in_header = false;
    // The numerator is tested too because 2/2 also has a bar of length 1 but is not common time.
    rhythm_.common_time = voice_.meter.free || (voice_.meter.numerator == 4 && voice_.meter.length.n == 1 &&
                                                voice_.meter.length.d == 1);
    voice_.current_is_first = tune_->body_voice == tune_->read_voice;
    // Only marks the end for next(); the facts below are still filled in.
    if (mode_ == Mode::Header) place_.finished = true;
    if (!facts_) return;
    facts_->header_ms_per_whole = voice_.ms_per_whole;
    if (voice_.meter.free) return;
    const Ratio bar_ms = voice_.meter.length * voice_.ms_per_whole;
    // Rounds to the nearest millisecond: 2001/2 gives (4002 + 2) / 4 = 1001. The cap of 1 << 30
    // keeps the result within int32_t.
    if (!bar_ms.bad())
        facts_->bar_ms =
            static_cast<int32_t>(std::min<__int128>((2 * bar_ms.n + bar_ms.d) / (2 * bar_ms.d), 1 << 30));
}

// There is one such event, so it must be pushed before the next call overwrites it. Swaps leave an
// old event's values in it, hence the reset of each field; clear() keeps the tone list's memory.
Event& TuneEvents::fresh(EventKind kind, int line) {
    Event& e = queue_.building;
    e.kind = kind;
    e.line = line;
    e.length = {};
    e.groups.clear();
    e.channel = 0;
    e.repeat_end = e.repeat_start = e.end_bar = false;
    e.passes = 0;
    e.ms_per_whole = {};
    e.part = 0;
    return e;
}

// A note or rest with its broken rhythm's share and its tuplet's; the
// caller says what it carries into the next bar.
void TuneEvents::add_sounding(Event& event) {
    event.length = event.length * rhythm_.pending_factor;
    rhythm_.pending_factor = {1, 1};
    // Counts events, so a chord uses up one place of the tuplet like a single note. With a factor
    // of 2/3 an eighth becomes 1/12.
    if (rhythm_.tuplet_left > 0) {
        event.length = event.length * rhythm_.tuplet_factor;
        --rhythm_.tuplet_left;
    }
    push(event);
    carried_.has_one = false;
    carried_.chord = nullptr;
    carried_.all_tied = false;
}

void TuneEvents::output(Event& event) {
    if (mode_ == Mode::Check || mode_ == Mode::Header) return;
    // size counts the events in use, while ready may be longer and hold spent ones whose tone
    // lists are reused.
    if (queue_.size < queue_.ready.size()) std::swap(queue_.ready[queue_.size], event);
    else queue_.ready.push_back(std::move(event));
    ++queue_.size;
}

void TuneEvents::finish_held() {
    if (!held_.has) return;
    held_.has = false;
    // The note comes before any tempo that waits with it, so its line wins; bad_after is 0 when
    // neither is bad, which leaves bad_line unset.
    if (facts_ && facts_->bad_line == 0) facts_->bad_line = held_.note.length.bad() ? held_.note.line : held_.bad_after;
    move_in_bar(held_.note);
    // A note that belongs to the part before is not given, but it has still moved the position in
    // the bar, which the notes after it depend on.
    if (held_.given) output(held_.note);
    held_.given = true;
    if (held_.has_tempo) {
        held_.has_tempo = false;
        output(held_.tempo);
    }
}

void TuneEvents::push_tempo(Event& event) {
    if (part_ended_) return;
    if (held_.has) {
        // It waits with the note before it, and takes the place of another
        // such: both fall at the same moment.
        if (event.ms_per_whole.bad() && held_.bad_after == 0) held_.bad_after = event.line;
        std::swap(held_.tempo, event);
        held_.has_tempo = true;
    } else {
        if (event.ms_per_whole.bad() && facts_ && facts_->bad_line == 0) facts_->bad_line = event.line;
        output(event);
    }
}

void TuneEvents::push_part(Event& event) {
    // Checking just remembers the label for step(); reading a part stops at it.
    if (mode_ == Mode::Check) {
        label_ = event.part;
        if (facts_) facts_->any_part_label = true;
    } else if (mode_ == Mode::Part) {
        part_ended_ = true;
    } else if (!held_.has) {
        // Behind a note a label changes nothing; after a bar line it is no
        // ending.
        output(event);
    }
}

void TuneEvents::push(Event& event) {
    if (event.kind == EventKind::Tempo) return push_tempo(event);
    if (event.kind == EventKind::Part) return push_part(event);
    // The mark is for this event alone, so it is cleared before anything can return.
    const bool eighth = rhythm_.next_eighth;
    rhythm_.next_eighth = false;
    // Has to run before finish_held(), while the held note can still change and its length has not
    // yet been added to the bar position.
    if (eighth) swing(event);
    finish_held();
    if (part_ended_) return;
    if (event.kind == EventKind::Note || event.kind == EventKind::Rest) {
        std::swap(held_.note, event);
        held_.has = true;
        held_.eighth = eighth;
        held_.bad_after = 0;
    } else {
        move_in_bar(event);
        output(event);
    }
}

void TuneEvents::take_part_snapshot() {
    // The part starts after its label: what was read before belongs to the
    // part before, a held note included (it is still there for a tie or
    // broken rhythm that follows it).
    TuneEvents part = *this;
    part.mode_ = Mode::Part;
    // The copy is stored inside the facts and must not write to them when it is played.
    part.facts_ = nullptr;
    part.label_ = 0;
    part.held_.given = !part.held_.has;
    part.held_.has_tempo = false;
    part.queue_.ready.clear();
    part.queue_.size = part.queue_.next = 0;
    // A label that occurs again replaces the earlier copy, so the last one counts.
    facts_->parts.insert_or_assign(label_, std::move(part));
    label_ = 0;
}

}  // namespace abc
