#include "formats/abc_reader.h"

#include <algorithm>
#include <vector>

#include "formats/abc_events.h"
#include "formats/abc_performance.h"

namespace {

using namespace abc;

bool has_pass(uint32_t passes, int k) { return k < 32 && ((passes >> k) & 1u) != 0; }

// A bar line where a repeated section begins or ends.
bool boundary(const Event& b) { return b.kind == EventKind::Bar && (b.repeat_end || b.repeat_start || b.end_bar); }

// The events from a start (the tune's or a part's) to the end of the tune
// or part, played with their repeats and endings.
class RepeatPlayer {
public:
    RepeatPlayer(const TuneEvents& start, Performance& p) : p_(p), cur_(start), repeat_from_(start) {}
    void play();

private:
    bool has_ending(const Event& repeat, int k);
    bool skip_ending();
    void at_bar();
    void restart_section() {
        repeat_from_ = cur_;
        pass_ = 1;
        seen_ = 0;
    }

    Performance& p_;
    TuneEvents cur_;
    TuneEvents repeat_from_;
    int pass_ = 1;
    // The endings met since the section started (at repeat_from_): those of
    // passes that have an ending before the repeat.
    uint32_t seen_ = 0;
    Event e_;
    bool again_ = false;  // e_ is the next event once more
};

// Whether the section that the repeat just read closes has an ending for
// pass k: one before it, or one of the endings that follow it, each closed
// by a repeat of its own (|1 .. :|2 .. :|3 ..).
bool RepeatPlayer::has_ending(const Event& repeat, int k) {
    if (has_pass(seen_, k)) return true;
    if (repeat.repeat_start) return false;
    TuneEvents look = cur_;
    Event f;
    for (;;) {
        if (!look.next(f) || f.kind != EventKind::Ending) return false;
        if (has_pass(f.passes, k)) return true;
        do {
            if (!look.next(f) || p_.out_of_work()) return false;
        } while (!boundary(f));
        if (!f.repeat_end || f.repeat_start) return false;
    }
}

// An ending not of this pass: on to the next ending, or past the repeat
// that closes this one, or to where the section ends. False at the end.
bool RepeatPlayer::skip_ending() {
    for (;;) {
        if (p_.out_of_work() || !cur_.next(e_)) return false;
        if (e_.kind == EventKind::Ending) {
            again_ = true;
            return true;
        }
        if (e_.kind == EventKind::Bar && e_.repeat_end) {
            if (e_.repeat_start) restart_section();
            return true;
        }
        if (boundary(e_)) {
            again_ = true;
            return true;
        }
        if (e_.kind == EventKind::Tempo) p_.change_tempo(e_.ms_per_whole, e_.line);
    }
}

void RepeatPlayer::at_bar() {
    p_.bar();
    if (e_.repeat_end && (pass_ == 1 || has_ending(e_, pass_ + 1))) {
        ++pass_;
        cur_ = repeat_from_;
        seen_ = 0;
    } else if (boundary(e_)) {
        restart_section();
    }
}

void RepeatPlayer::play() {
    bool more = true;
    while (more && !p_.stopped()) {
        if (!again_ && !cur_.next(e_)) break;
        again_ = false;
        switch (e_.kind) {
            case EventKind::Note:
            case EventKind::Rest: p_.sound(e_); break;
            case EventKind::Tempo: p_.change_tempo(e_.ms_per_whole, e_.line); break;
            case EventKind::Part: break;
            case EventKind::Ending:
                seen_ |= e_.passes;
                if (!has_pass(e_.passes, pass_)) more = skip_ending();
                break;
            case EventKind::Bar: at_bar(); break;
        }
    }
    if (cur_.failed()) p_.text_problem(cur_.problem());
}

void play(TuneEvents start, Performance& p) {
    start.count_work(&p.work);
    RepeatPlayer(start, p).play();
}

// The tune numbered `number` (or the first) in the text: where it starts;
// false with the problem when there is none.
bool find_tune(TextReader& text, std::optional<int> number, TuneText& found, AbcProblem& problem) {
    uint64_t count = 0;
    std::string list;  // the first of the file's numbers
    constexpr uint64_t LISTED = 100;
    for (uint64_t at = text.start(), line = 1;; ++line) {
        const LineSpan span = line_at(text, at);
        const LineText t(text, span.begin, span.size);
        if (t.size() >= 2 && t[0] == 'X' && t[1] == ':') {
            std::size_t i = t.skip_blank(2);
            int64_t x = 0;
            while (i < t.size() && t[i] >= '0' && t[i] <= '9' && x < 1'000'000'000) x = x * 10 + (t[i++] - '0');
            if (count++ < LISTED) list += (list.empty() ? "" : ", ") + std::to_string(static_cast<int>(x));
            if (!number || x == *number) {
                found.begin = span.begin;
                found.first_line = static_cast<int>(std::min<uint64_t>(line, INT32_MAX));
                return true;
            }
        }
        if (!span.has_next) break;
        at = span.next;
    }
    if (count == 0) {
        problem = {0, "no tune in the file (no X: line)"};
    } else {
        if (count > LISTED) list += ", ... (" + std::to_string(count) + " tunes in all)";
        problem = {0, "no tune X:" + std::to_string(*number) + " (the file has X:" + list + ")"};
    }
    return false;
}

// The tune read for its facts, its header alone or whole; false with the
// problem.
bool read_facts(const TuneText& found, TuneEvents::Mode mode, TuneFacts& facts, AbcTune& tune, AbcProblem& problem) {
    facts = TuneFacts{};
    TuneEvents check(found, mode, &facts);
    Event e;
    while (check.next(e)) {
    }
    tune.number = facts.number;
    tune.title = facts.title;
    tune.bar_ms = facts.bar_ms;
    if (found.source->failed) {
        problem = {0, "cannot be read"};
        return false;
    }
    if (check.failed()) {
        problem = {check.problem().line, check.problem().message};
        return false;
    }
    if (facts.bad_line != 0) {
        problem = {facts.bad_line, "the note lengths grow too fine to count"};
        return false;
    }
    return true;
}

// What playing a part costs at the least, beside the text it reads: so
// that an order of parts that plays an empty part on and on ends.
constexpr uint64_t PART_COST = 4096;

// The tune as it plays: with an order of parts in the header, the body's
// parts in that order; otherwise the body as written.
void perform(const TuneText& found, const TuneFacts& facts, Performance& p) {
    if (facts.parts_order.empty() || !facts.any_part_label) {
        play(TuneEvents(found, TuneEvents::Mode::Play), p);
        return;
    }
    each_part(facts.parts_order, [&](char part) {
        p.work.bytes += PART_COST;
        auto it = facts.parts.find(part);
        if (it != facts.parts.end()) play(it->second, p);
        return !p.stopped();
    });
}

}  // namespace

bool read_abc_tune(ByteSource& bytes, const AbcRequest& request, AbcTune& tune, AbcProblem& problem) {
    tune = AbcTune{};
    TextSource source(bytes, request.block_bytes);
    TextReader text(source);
    // A tune runs from its X: line to the first empty line.
    TuneText found;
    found.source = &source;
    const bool any = find_tune(text, request.number, found, problem);
    Problem voice_problem;
    const bool voice = any && find_voice(found, request.voice, voice_problem);
    if (source.failed) {
        problem = {0, "cannot be read"};
        return false;
    }
    if (!any) return false;
    if (!voice) {
        problem = {voice_problem.line, voice_problem.message};
        return false;
    }
    tune.voice = found.read_voice;
    if (request.voice.empty() && found.read_voice != found.music_first) tune.passed_over = found.music_first;
    TuneFacts facts;
    if (!read_facts(found, TuneEvents::Mode::Header, facts, tune, problem)) return false;
    // The parts, from the last label of each, are found by reading it all.
    if (!facts.parts_order.empty() && !read_facts(found, TuneEvents::Mode::Check, facts, tune, problem)) return false;

    Performance p(facts.header_ms_per_whole, request.max_steps, found.begin, request.extra_play_bytes);
    perform(found, facts, p);
    if (source.failed) {
        problem = {0, "cannot be read"};
        return false;
    }
    return p.finish(found, tune.melody, tune.cut, problem);
}

bool read_abc_tune(std::string_view text, const AbcRequest& request, AbcTune& tune, AbcProblem& problem) {
    MemoryBytes bytes({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    return read_abc_tune(bytes, request, tune, problem);
}
