#include "formats/abc_reader.h"

#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include "formats/abc_events.h"

namespace {

using namespace abc;

// Times go to the melody line in units of 1/UNITS_PER_MS ms: the least
// common multiple of 1..16, a thousand times, so that tuplets and broken
// rhythms of common tempos are exact.
constexpr __int128 UNITS_PER_MS = static_cast<__int128>(720720) * 1000;
constexpr MidiTime NEVER = static_cast<MidiTime>(~static_cast<unsigned __int128>(0) >> 1);

// A bad time (too fine to count) is 0: it is refused before it is used.
MidiTime to_units(const Ratio& ms) { return ms.bad() ? 0 : divide(2 * ms.n * UNITS_PER_MS + ms.d, 2 * ms.d); }

constexpr uint8_t PERCUSSION_CHANNEL = 9;
// Far more than a song holds: what a tune plays beyond it (parts and repeats
// a thousand times over) is not worked out.
constexpr uint64_t MAX_PERFORMED_NOTES = 1'000'000;
// A bar with a voice overlay goes back in time, so that its notes (and
// tempo changes) are held until it ends: at most this many.
constexpr std::size_t BAR_LIMIT = 1 << 16;
// What playing may read beyond the tune's own text twice over (repeats and
// parts read it again).
constexpr uint64_t EXTRA_PLAY_BYTES = uint64_t{256} << 20;

bool same(const Ratio& a, const Ratio& b) { return a.n == b.n && a.d == b.d; }

// A stretch of one tempo: from `position` (whole notes), which falls at `ms`.
struct TempoSegment {
    Ratio position, ms, ms_per_whole;
};

// The music as it plays, event by event, into the melody line: the notes
// whose start or end the melody has not had yet are held until no later
// event can come before them (an overlay goes back to the start of its bar;
// a tie may still lengthen a note).
class Performance {
public:
    Performance(Ratio ms_per_whole, std::size_t max_steps, uint64_t work_limit)
        : builder_(max_steps, UNITS_PER_MS), max_steps_(max_steps), work_limit_(work_limit) {
        tempos_.push_back({{0, 1}, {0, 1}, ms_per_whole});
    }

    uint64_t work = 0;  // bytes of text read while playing
    bool stopped() const { return bad_ || refused_ || changed_ || notes_ >= MAX_PERFORMED_NOTES || work > work_limit_; }
    bool out_of_work() const { return work > work_limit_; }
    void text_changed() { changed_ = true; }

    void sound(const Event& e);
    void change_tempo(Ratio ms_per_whole, int line);
    void overlay(int line);
    void bar();
    // The melody, or false with the problem.
    bool finish(const TuneText& tune, Melody& melody, AbcProblem& problem);

private:
    struct Sound {
        MidiTime start, end;
        uint8_t key, channel;
        bool open;     // tied: its end may still change
        bool started;  // the melody has had its start
    };

    Ratio ms_at(Ratio pos) const {
        // An overlay goes back within its bar, so a time may fall before
        // the last change of tempo.
        auto it = std::upper_bound(tempos_.begin() + 1, tempos_.end(), pos,
                                   [](Ratio p, const TempoSegment& s) { return p < s.position; });
        const TempoSegment& s = *(it - 1);
        return s.ms + (pos - s.position) * s.ms_per_whole;
    }
    void add_sound(MidiTime start, MidiTime end, uint8_t key, uint8_t channel, bool open, uint32_t* id);
    void close_tie(uint32_t id);
    void release(uint32_t id) { free_.push_back(id); }
    void sound_until(int key, MidiTime end);
    void give(MidiTime before);
    void check_bar_size(int line);
    void refuse(int line, std::string message) {
        if (!refused_) problem_ = {line, std::move(message)};
        refused_ = true;
    }

    MelodyBuilder builder_;
    std::size_t max_steps_;
    uint64_t work_limit_;
    bool bad_ = false;  // a time too fine to count
    bool refused_ = false;
    bool changed_ = false;  // the text read differently while playing
    AbcProblem problem_;
    uint64_t notes_ = 0;

    Ratio position_{};  // whole notes from the start
    // The time where the last note stopped, until the tempo changes.
    bool last_known_ = false;
    Ratio last_stop_{};
    MidiTime last_units_ = 0;
    std::vector<TempoSegment> tempos_;  // in order of position, from the bar's start
    Ratio bar_start_{};
    Ratio main_end_{};
    bool in_overlay_ = false;
    bool bar_has_overlay_ = false;
    bool bar_given_ = false;  // part of the bar went to the melody: no overlay can follow

    std::vector<Sound> sounds_;
    std::vector<uint32_t> free_;
    std::vector<uint32_t> waiting_;                // sounds whose start the melody has not had
    std::vector<std::pair<int, uint32_t>> ties_;  // pitch -> its open sound, by pitch
    std::vector<std::pair<int, uint32_t>> next_ties_;
    std::vector<uint32_t> ready_;
    // What the melody has: of each key, how many open sounds, and until
    // when the others sound.
    std::array<int, 128> sounding_{};
    std::array<int, 128> open_{};
    std::array<MidiTime, 128> until_{};
    std::array<bool, 128> has_until_{};
    std::array<bool, 128> started_{};
    std::set<std::pair<MidiTime, int>> ends_;
};

void Performance::add_sound(MidiTime start, MidiTime end, uint8_t key, uint8_t channel, bool open, uint32_t* id) {
    // A note of no length is no note, unless a tie may lengthen it.
    if (!open && end <= start) return;
    uint32_t slot;
    if (!free_.empty()) {
        slot = free_.back();
        free_.pop_back();
        sounds_[slot] = {start, end, key, channel, open, false};
    } else {
        slot = static_cast<uint32_t>(sounds_.size());
        sounds_.push_back({start, end, key, channel, open, false});
    }
    waiting_.push_back(slot);
    if (id) *id = slot;
}

void Performance::sound_until(int key, MidiTime end) {
    if (has_until_[key]) {
        if (end <= until_[key]) return;
        ends_.erase({until_[key], key});
    } else {
        has_until_[key] = true;
        ++sounding_[key];
    }
    until_[key] = end;
    ends_.insert({end, key});
}

void Performance::close_tie(uint32_t id) {
    Sound& s = sounds_[id];
    s.open = false;
    if (!s.started) return;  // still waiting, now with its end
    if (s.channel != PERCUSSION_CHANNEL) {
        --open_[s.key];
        --sounding_[s.key];
        sound_until(s.key, s.end);
    }
    release(id);
}

void Performance::sound(const Event& e) {
    const Ratio start = position_, stop = position_ + e.length;
    const Ratio stop_ms = ms_at(stop);
    if (stop.bad() || stop_ms.bad()) {
        bad_ = true;
        return;
    }
    const MidiTime b = to_units(stop_ms);
    // Where this note starts, the one before mostly ended.
    MidiTime a = 0;
    bool a_known = last_known_ && same(start, last_stop_);
    if (a_known) a = last_units_;
    last_known_ = true;
    last_stop_ = stop;
    last_units_ = b;
    next_ties_.clear();
    for (const ToneGroup& g : e.groups) {
        auto open = std::lower_bound(ties_.begin(), ties_.end(), g.pitch,
                                     [](const std::pair<int, uint32_t>& t, int p) { return t.first < p; });
        if (open != ties_.end() && open->first == g.pitch) {
            // Every tone of this pitch goes on with the tied note.
            sounds_[open->second].end = b;
            if (g.tied) next_ties_.push_back(*open);
            continue;
        }
        if (!a_known) a = to_units(ms_at(start)), a_known = true;
        notes_ += g.tones;
        const auto key = static_cast<uint8_t>(std::clamp(g.pitch, 0, 127));
        // The tones of one pitch sound alike, but for the last tied one.
        if (g.tied) {
            uint32_t id = 0;
            add_sound(a, b, key, e.channel, true, &id);
            next_ties_.push_back({g.pitch, id});
            if (g.tones > 1) add_sound(a, b, key, e.channel, false, nullptr);
        } else {
            add_sound(a, b, key, e.channel, false, nullptr);
        }
    }
    for (const auto& [pitch, id] : ties_) {
        auto kept = std::lower_bound(next_ties_.begin(), next_ties_.end(), pitch,
                                     [](const std::pair<int, uint32_t>& t, int p) { return t.first < p; });
        if (kept == next_ties_.end() || kept->first != pitch || kept->second != id) close_tie(id);
    }
    ties_.swap(next_ties_);
    position_ = stop;
    check_bar_size(e.line);
}

void Performance::change_tempo(Ratio ms_per_whole, int line) {
    // A tempo change in an overlay is the main voice's business.
    if (in_overlay_) return;
    last_known_ = false;
    if (same(tempos_.back().position, position_)) {
        tempos_.back().ms_per_whole = ms_per_whole;
    } else {
        tempos_.push_back({position_, ms_at(position_), ms_per_whole});
        check_bar_size(line);
    }
}

void Performance::overlay(int line) {
    if (bar_given_) {
        refuse(line, "a voice overlay (&) in a bar of more than " + std::to_string(BAR_LIMIT) +
                         " notes and tempo changes is not supported");
        return;
    }
    if (!in_overlay_) main_end_ = position_;
    in_overlay_ = true;
    bar_has_overlay_ = true;
    position_ = bar_start_;
}

void Performance::bar() {
    if (in_overlay_) position_ = main_end_;
    in_overlay_ = false;
    bar_start_ = position_;
    give(to_units(ms_at(bar_start_)));
    tempos_.erase(tempos_.begin(), tempos_.end() - 1);
    bar_has_overlay_ = bar_given_ = false;
}

void Performance::check_bar_size(int line) {
    if (waiting_.size() + tempos_.size() <= BAR_LIMIT) return;
    if (bar_has_overlay_) {
        refuse(line, "a voice overlay (&) in a bar of more than " + std::to_string(BAR_LIMIT) +
                         " notes and tempo changes is not supported");
        return;
    }
    // No overlay so far: what comes later in the bar comes later in time,
    // unless an overlay follows, which is then refused.
    give(to_units(ms_at(position_)));
    tempos_.erase(tempos_.begin(), tempos_.end() - 1);
    bar_given_ = true;
    if (waiting_.size() > BAR_LIMIT / 2)
        refuse(line, "more than " + std::to_string(BAR_LIMIT / 2) + " notes at one moment are not supported");
}

// Gives the melody every moment before `before` (no later event can start
// a note before it); a tied note may still end where it ends now, so no
// moment from there on.
void Performance::give(MidiTime before) {
    for (const auto& tie : ties_) before = std::min(before, sounds_[tie.second].end);
    ready_.clear();
    std::erase_if(waiting_, [&](uint32_t id) {
        if (sounds_[id].start >= before) return false;
        ready_.push_back(id);
        return true;
    });
    std::sort(ready_.begin(), ready_.end(), [&](uint32_t x, uint32_t y) { return sounds_[x].start < sounds_[y].start; });
    std::size_t r = 0;
    for (;;) {
        MidiTime now = r < ready_.size() ? sounds_[ready_[r]].start : NEVER;
        if (!ends_.empty() && ends_.begin()->first < now) now = ends_.begin()->first;
        if (now >= before) break;
        bool changed = false;
        while (!ends_.empty() && ends_.begin()->first == now) {
            const int key = ends_.begin()->second;
            ends_.erase(ends_.begin());
            has_until_[key] = false;
            --sounding_[key];
            changed = true;
        }
        for (; r < ready_.size() && sounds_[ready_[r]].start == now; ++r) {
            const uint32_t id = ready_[r];
            Sound& s = sounds_[id];
            if (!s.open && s.end <= s.start) {
                release(id);
                continue;
            }
            if (s.channel == PERCUSSION_CHANNEL) {
                builder_.percussion_left_out();
                if (s.open) s.started = true;
                else release(id);
                continue;
            }
            started_[s.key] = true;
            changed = true;
            if (s.open) {
                s.started = true;
                ++open_[s.key];
                ++sounding_[s.key];
            } else {
                sound_until(s.key, s.end);
                release(id);
            }
        }
        if (changed) {
            builder_.moment(now, sounding_, started_);
            started_.fill(false);
        }
    }
}

bool Performance::finish(const TuneText& tune, Melody& melody, AbcProblem& problem) {
    if (refused_) {
        problem = problem_;
        return false;
    }
    if (changed_) {
        problem = {0, "changed while it was read"};
        return false;
    }
    const Ratio end_ms = ms_at(position_);
    if (bad_ || end_ms.bad()) {
        problem = {tune.first_line, "the note lengths grow too fine to count"};
        return false;
    }
    for (const auto& tie : ties_) close_tie(tie.second);
    ties_.clear();
    give(NEVER);
    melody = builder_.finish(to_units(end_ms));
    if (out_of_work() && melody.steps.size() < max_steps_) {
        problem = {tune.first_line, "its repeats and parts play for too long to work out"};
        return false;
    }
    return true;
}

// The events from `start` (the tune's or a part's) to the end of the tune
// or part, played with their repeats and endings.
void play(TuneEvents start, Performance& p) {
    start.count_work(&p.work);
    TuneEvents cur = start;
    TuneEvents repeat_from = cur;
    int pass = 1;
    // The endings met since the section started (at repeat_from): those of
    // passes that have an ending before the repeat.
    uint32_t seen = 0;
    Event e;
    bool again = false;  // e is the next event once more
    auto has_pass = [](uint32_t passes, int k) { return k < 32 && ((passes >> k) & 1u) != 0; };
    auto boundary = [](const Event& b) {
        return b.kind == EventKind::Bar && (b.repeat_end || b.repeat_start || b.end_bar);
    };
    // Whether the section that the repeat just read closes has an ending
    // for pass k: one before it, or one of the endings that follow it, each
    // closed by a repeat of its own (|1 .. :|2 .. :|3 ..).
    auto has_ending = [&](const Event& repeat, int k) {
        if (has_pass(seen, k)) return true;
        if (repeat.repeat_start) return false;
        TuneEvents look = cur;
        Event f;
        for (;;) {
            if (!look.next(f) || f.kind != EventKind::Ending) return false;
            if (has_pass(f.passes, k)) return true;
            do {
                if (!look.next(f) || p.out_of_work()) return false;
            } while (!boundary(f));
            if (!f.repeat_end || f.repeat_start) return false;
        }
    };
    bool more = true;
    while (more && !p.stopped()) {
        if (!again && !cur.next(e)) break;
        again = false;
        switch (e.kind) {
            case EventKind::Note:
            case EventKind::Rest: p.sound(e); break;
            case EventKind::Tempo: p.change_tempo(e.ms_per_whole, e.line); break;
            case EventKind::Overlay: p.overlay(e.line); break;
            case EventKind::Part: break;
            case EventKind::Ending:
                seen |= e.passes;
                if (has_pass(e.passes, pass)) break;
                // Not this pass: on to the next ending, or past the repeat
                // that closes this one, or to where the section ends.
                for (;;) {
                    if (p.out_of_work() || !cur.next(e)) {
                        more = false;
                        break;
                    }
                    if (e.kind == EventKind::Ending) {
                        again = true;
                        break;
                    }
                    if (e.kind == EventKind::Bar && e.repeat_end) {
                        if (e.repeat_start) repeat_from = cur, pass = 1, seen = 0;
                        break;
                    }
                    if (boundary(e)) {
                        again = true;
                        break;
                    }
                    if (e.kind == EventKind::Tempo) p.change_tempo(e.ms_per_whole, e.line);
                }
                break;
            case EventKind::Bar:
                p.bar();
                if (e.repeat_end && (pass == 1 || has_ending(e, pass + 1))) {
                    ++pass;
                    cur = repeat_from;
                    seen = 0;
                    break;
                }
                if (boundary(e)) {
                    repeat_from = cur;
                    pass = 1;
                    seen = 0;
                }
                break;
        }
    }
    if (cur.failed()) p.text_changed();
}

}  // namespace

bool read_abc_tune(ByteSource& bytes, std::optional<int> number, std::size_t max_steps, AbcTune& tune,
                   AbcProblem& problem, std::size_t block_bytes) {
    tune = AbcTune{};
    TextSource source(bytes, block_bytes);
    TextReader text(source);
    // A tune runs from its X: line to the first empty line.
    TuneText found;
    found.source = &source;
    bool any = false;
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
                any = true;
                break;
            }
        }
        if (!span.has_next) break;
        at = span.next;
    }
    if (source.failed) {
        problem = {0, "cannot be read"};
        return false;
    }
    if (!any) {
        if (count == 0) {
            problem = {0, "no tune in the file (no X: line)"};
        } else {
            if (count > LISTED) list += ", ... (" + std::to_string(count) + " tunes in all)";
            problem = {0, "no tune X:" + std::to_string(*number) + " (the file has X:" + list + ")"};
        }
        return false;
    }

    find_first_voice(found);
    TuneFacts facts;
    TuneEvents check(found, TuneEvents::Mode::Check, &facts);
    Event e;
    while (check.next(e)) {
    }
    tune.number = facts.number;
    tune.title = facts.title;
    tune.bar_ms = facts.bar_ms;
    if (source.failed) {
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

    Performance p(facts.header_ms_per_whole, max_steps, 2 * facts.bytes + EXTRA_PLAY_BYTES);
    // With an order of parts in the header, the body's parts in that order;
    // otherwise the body as written.
    if (!facts.parts_order.empty() && facts.any_part_label) {
        for (char part : facts.parts_order) {
            auto it = facts.parts.find(part);
            if (it != facts.parts.end()) play(it->second, p);
        }
    } else {
        play(TuneEvents(found, TuneEvents::Mode::Play), p);
    }
    if (source.failed) {
        problem = {0, "cannot be read"};
        return false;
    }
    return p.finish(found, tune.melody, problem);
}

bool read_abc_tune(std::string_view text, std::optional<int> number, std::size_t max_steps, AbcTune& tune,
                   AbcProblem& problem) {
    MemoryBytes bytes({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    return read_abc_tune(bytes, number, max_steps, tune, problem);
}
